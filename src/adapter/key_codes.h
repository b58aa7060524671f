// Key identities shared by every part of the system: the USB HID usage of a key (keyboard
// page) and its set-1 scan code on Windows. The table is fixed; it never follows a layout.
#pragma once

#include <cstdint>
#include <optional>

namespace vrel::adapter {

struct windowsScanEntry {
  uint16_t scan = 0;
  bool extended = false;  // the scan code carries the E0 prefix
  bool operator==(const windowsScanEntry&) const = default;
};

// The scan code of `usage`; none for a usage the table does not hold.
std::optional<windowsScanEntry> hidUsageToWindowsScan(uint16_t usage);

// The usage whose entry has the low 16 bits of `scan` and this extended flag; 0 when none.
uint16_t windowsScanToHIDUsage(uint32_t scan, bool extended);

}  // namespace vrel::adapter
