// The hand-over of a file held at the shared edge: on this computer the pointer goes to the
// peer while the physical left button stays down (its work runs on the hook thread), and on
// the peer the left button is pressed over the drop surface that its user interface opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/clock.h"
#include "base/result.h"
#include "win/constants.h"

namespace vrel::adapter {

// The hook thread's message that takes the pending hand-over.
inline constexpr win::UINT wmFileDragStart = win::WM_APP + 0x51;
// A request the hook thread takes later than this is refused; its caller waits this long.
inline constexpr Duration kFileDragStartLife = 700ms;
inline constexpr Duration kFileDragStartWait = 1s;
// How far inside the edge the held file still counts as at the edge.
inline constexpr int32_t kFileDragEdgeBand = 8;
inline constexpr size_t kFileDragIDSize = 32;

inline constexpr std::string_view kErrFileDragBusy = "source native occupée";
inline constexpr std::string_view kErrFileDragStopped = "source native arrêtée";
inline constexpr std::string_view kErrFileDragExpired = "passage natif expiré";
inline constexpr std::string_view kErrFileDragEdge = "bord de glissement non autorisé";
inline constexpr std::string_view kErrFileDragNotHeld = "le fichier doit rester tenu au bord partagé";
inline constexpr std::string_view kErrFileDragSurface = "la surface du glissement natif n’est pas sous le curseur";

// One hand-over asked of the hook thread, answered once.
struct FileDragStart {
  std::string id;
  std::string edge;
  double minimum = 0;
  double maximum = 0;
  MonoTime expires{};
  // Room for the one answer, so that the hook thread never waits for a caller that gave up.
  Channel<Result<void>> reply{1};
};

}  // namespace vrel::adapter
