#include "adapter/key_codes.h"

#include <array>
#include <cstddef>

namespace vrel::adapter {

namespace {

constexpr uint16_t E0(uint16_t scan) { return static_cast<uint16_t>(0xE000 | scan); }

// Two parallel lists: the usages and their scan codes, E0 marking an extended key. The rows
// are those of the published USB HID to PS/2 translation (set 1).
constexpr std::array<uint16_t, 113> kUsages = {
    4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,                                              // a..z
    30,  31,  32,  33,  34,  35,  36,  37,  38,  39,                                        // 1..9, 0
    40,  41,  42,  43,  44,  45,  46,  47,  48,  49,                                        // Enter..backslash
    51,  52,  53,  54,  55,  56,  57,                                                      // ; ' ` , . / Caps
    58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,                              // F1..F12
    73,  74,  75,  76,  77,  78,  79,  80,  81,  82,                                        // Insert..Up
    83,  84,  85,  86,  87,  88,                                                            // Num Lock, keypad
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,                                   // keypad digits, .
    100,                                                                                    // non-US backslash
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,                            // F13..F24
    224, 225, 226, 227, 228, 229, 230, 231,                                                 // modifiers
};

constexpr std::array<uint16_t, 113> kScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,
    0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
    E0(0x52), E0(0x47), E0(0x49), E0(0x53), E0(0x4F), E0(0x51), E0(0x4D), E0(0x4B), E0(0x50), E0(0x48),
    0x45, E0(0x35), 0x37, 0x4A, 0x4E, E0(0x1C),
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,
    0x56,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76,
    0x1D, 0x2A, 0x38, E0(0x5B), E0(0x1D), 0x36, E0(0x38), E0(0x5C),
};

constexpr windowsScanEntry entryAt(size_t i) {
  return {static_cast<uint16_t>(kScans[i] & 0xFF), (kScans[i] & 0xE000) == 0xE000};
}

constexpr bool reverseIsUnique() {
  for (size_t i = 0; i < kScans.size(); ++i) {
    for (size_t j = i + 1; j < kScans.size(); ++j) {
      if (kScans[i] == kScans[j]) return false;
    }
  }
  return true;
}
static_assert(reverseIsUnique(), "two usages share a scan code");

constexpr uint16_t kLargestUsage = 231;

// hidWindowsScan, indexed by usage.
constexpr auto hidWindowsScan = [] {
  std::array<std::optional<windowsScanEntry>, kLargestUsage + 1> table{};
  for (size_t i = 0; i < kUsages.size(); ++i) table[kUsages[i]] = entryAt(i);
  return table;
}();

}  // namespace

std::optional<windowsScanEntry> hidUsageToWindowsScan(uint16_t usage) {
  if (usage > kLargestUsage) return std::nullopt;
  return hidWindowsScan[usage];
}

uint16_t windowsScanToHIDUsage(uint32_t scan, bool extended) {
  windowsScanEntry wanted{static_cast<uint16_t>(scan & 0xFFFF), extended};
  for (size_t i = 0; i < kUsages.size(); ++i) {
    if (entryAt(i) == wanted) return kUsages[i];
  }
  return 0;
}

}  // namespace vrel::adapter
