// Where every control of the devices page goes, in 96-DPI logical units, for a client size
// and the lengths of its lists.
#pragma once

#include <cstdint>
#include <span>

namespace vrel::ui {

struct ControlBox {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  friend bool operator==(const ControlBox&, const ControlBox&) = default;
};

// A box that a state does not use stays all zero.
struct DevicesGeometry {
  int32_t PageY = 0, BodyY = 0, Bottom = 0, RowHeight = 0;
  ControlBox Start, Stop, Release, PeerList, Pair, Refresh, Canvas, AllowRemote, AutoShare, AutoShareHelp, Search,
      NearbyToggle, NearbyList, Direction, Profiles, Group;
};

// counts: rows of the paired list (1 when absent), rows shown of the unpaired list (0 when
// absent or folded), 1 when the device options are unfolded.
DevicesGeometry devicesPageGeometry(int32_t width, int32_t height, std::span<const int> counts);

}  // namespace vrel::ui
