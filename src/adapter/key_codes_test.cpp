#include "adapter/key_codes.h"

#include <gtest/gtest.h>


namespace vrel::adapter {
namespace {

TEST(KeyCodes, ScanCodesOfTheTable) {
  struct Case {
    uint16_t usage;
    uint16_t scan;
    bool extended;
  } cases[] = {
      {4, 0x1E, false},    // a
      {29, 0x2C, false},   // z
      {30, 0x02, false},   // 1
      {39, 0x0B, false},   // 0
      {40, 0x1C, false},   // Enter
      {41, 0x01, false},   // Escape
      {43, 0x0F, false},   // Tab
      {49, 0x2B, false},   // backslash
      {51, 0x27, false},   // semicolon
      {57, 0x3A, false},   // Caps Lock
      {67, 0x44, false},   // F10
      {68, 0x57, false},   // F11
      {69, 0x58, false},   // F12
      {73, 0x52, true},    // Insert
      {76, 0x53, true},    // Delete
      {82, 0x48, true},    // Up
      {83, 0x45, false},   // Num Lock
      {84, 0x35, true},    // keypad slash
      {85, 0x37, false},   // keypad asterisk
      {88, 0x1C, true},    // keypad Enter
      {89, 0x4F, false},   // keypad 1
      {97, 0x49, false},   // keypad 9
      {98, 0x52, false},   // keypad 0
      {99, 0x53, false},   // keypad full stop
      {100, 0x56, false},  // non-US backslash
      {104, 0x64, false},  // F13
      {105, 0x65, false},  // F14
      {114, 0x6E, false},  // F23
      {115, 0x76, false},  // F24
      {224, 0x1D, false},  // left Control
      {227, 0x5B, true},   // left GUI
      {228, 0x1D, true},   // right Control
      {229, 0x36, false},  // right Shift
      {230, 0x38, true},   // right Alt
      {231, 0x5C, true},   // right GUI
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    auto entry = hidUsageToWindowsScan(c.usage);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (windowsScanEntry{c.scan, c.extended}));
    EXPECT_EQ(windowsScanToHIDUsage(c.scan, c.extended), c.usage);
  }
}

TEST(KeyCodes, UsagesWithoutAnEntry) {
  for (uint16_t usage : {0, 1, 3, 50, 70, 71, 72, 101, 102, 103, 116, 223, 232, 255, 0xFFFF}) {
    SCOPED_TRACE(usage);
    EXPECT_FALSE(hidUsageToWindowsScan(usage));
  }
  int found = 0;
  for (uint32_t usage = 0; usage <= 0xFFFF; ++usage) found += hidUsageToWindowsScan(uint16_t(usage)).has_value();
  EXPECT_EQ(found, 113);
}

TEST(KeyCodes, ReverseLookupIsExactAndUnique) {
  for (uint32_t usage = 0; usage <= 255; ++usage) {
    auto entry = hidUsageToWindowsScan(uint16_t(usage));
    if (!entry) continue;
    SCOPED_TRACE(usage);
    EXPECT_EQ(windowsScanToHIDUsage(entry->scan, entry->extended), usage);
  }
  // The extended flag tells the keypad keys from their twins.
  EXPECT_EQ(windowsScanToHIDUsage(0x1C, true), 88);
  EXPECT_EQ(windowsScanToHIDUsage(0x1C, false), 40);
  EXPECT_EQ(windowsScanToHIDUsage(0x52, false), 98);
  EXPECT_EQ(windowsScanToHIDUsage(0x52, true), 73);
  // Only the low 16 bits of a hook record's scan code count; no entry answers 0.
  EXPECT_EQ(windowsScanToHIDUsage(0x1001E, false), 4);
  EXPECT_EQ(windowsScanToHIDUsage(0xE052, false), 0);
  EXPECT_EQ(windowsScanToHIDUsage(0x1E, true), 0);
  EXPECT_EQ(windowsScanToHIDUsage(0, false), 0);
  EXPECT_EQ(windowsScanToHIDUsage(0x46, false), 0);  // Scroll Lock has no usage here
}

}  // namespace
}  // namespace vrel::adapter
