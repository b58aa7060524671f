#include "keymap/usage.h"

#include <gtest/gtest.h>

#include "keymap/hotkey.h"

namespace vrel::keymap {
namespace {

TEST(Usage, RangesAndCanonicalModifiers) {
  EXPECT_FALSE(ValidUsage(3));
  EXPECT_TRUE(ValidUsage(4));
  EXPECT_TRUE(ValidUsage(231));
  EXPECT_FALSE(ValidUsage(232));
  EXPECT_FALSE(IsModifier(223));
  EXPECT_TRUE(IsModifier(224));
  EXPECT_TRUE(IsModifier(231));
  EXPECT_EQ(canonicalModifiers(0x10), 0x01);  // RightControl folds onto LeftControl
  EXPECT_EQ(canonicalModifiers(0x81), 0x09);  // RightGUI + LeftControl
  EXPECT_EQ(canonicalModifiers(0x22), 0x02);  // both Shifts are one Shift
}

TEST(Usage, MapUsageConfigured) {
  const Overrides overrides = {{"linux>darwin:0xe0", 226}, {"linux>linux:0x04", 5}, {"windows>darwin:0xE3", 9}};
  struct Case {
    const char* name;
    std::string source, target;
    uint16_t usage;
    std::string profile;
    uint16_t want;
  };
  const Case cases[] = {
      {"control becomes command", "windows", "darwin", LeftControl, "fr-azerty", LeftGUI},
      {"command becomes control", "darwin", "linux", LeftGUI, "fr-azerty", LeftControl},
      {"right side", "linux", "darwin", RightControl, "fr-azerty", RightGUI},
      {"right GUI", "darwin", "windows", RightGUI, "fr-azerty", RightControl},
      {"shift never swapped", "windows", "darwin", LeftShift, "fr-azerty", LeftShift},
      {"alt never swapped", "darwin", "windows", RightAlt, "fr-azerty", RightAlt},
      {"physical profile", "windows", "darwin", LeftControl, "physical", LeftControl},
      {"windows to linux", "windows", "linux", LeftControl, "fr-azerty", LeftControl},
      {"linux to windows", "linux", "windows", LeftGUI, "fr-azerty", LeftGUI},
      {"same platform", "darwin", "darwin", LeftGUI, "fr-azerty", LeftGUI},
      {"unknown platform", "amiga", "darwin", LeftControl, "fr-azerty", LeftControl},
      {"unknown profile still translates", "windows", "darwin", LeftControl, "other", LeftGUI},
      {"override first", "linux", "darwin", LeftControl, "physical", LeftAlt},
      {"override between equal platforms", "linux", "linux", 4, "fr-azerty", 5},
      {"upper-case override never matches", "windows", "darwin", LeftGUI, "fr-azerty", LeftControl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapUsageConfigured(c.source, c.target, c.usage, c.profile, overrides), c.want);
  }
  EXPECT_EQ(MapUsage("windows", "darwin", LeftControl), LeftGUI);
  EXPECT_EQ(OverrideKey("windows", "darwin", LeftGUI), "windows>darwin:0xe3");
  EXPECT_EQ(OverrideKey("linux", "linux", 4), "linux>linux:0x04");
}

TEST(Usage, Directions) {
  for (const char* d : {"windows>darwin", "darwin>darwin", "linux>windows"}) EXPECT_TRUE(validDirection(d)) << d;
  for (const char* d : {"", ">", "windows", "windows>", "windows>darwin>linux", "Windows>darwin", "windows->darwin"})
    EXPECT_FALSE(validDirection(d)) << d;
}

TEST(Hotkey, NamesAndUsages) {
  struct Case {
    uint16_t usage;
    std::string name;
  };
  const Case names[] = {{58, "F1"}, {69, "F12"}, {104, "F13"}, {115, "F24"}, {4, "HID:04"}, {57, "HID:39"},
                        {0x2B, "HID:2B"}, {70, "HID:46"}, {116, ""}, {3, ""}, {0, ""}, {224, ""}};
  for (const Case& c : names) {
    EXPECT_EQ(HotkeyName(c.usage), c.name) << c.usage;
    if (!c.name.empty()) {
      EXPECT_EQ(HotkeyUsage(c.name), c.usage) << c.name;
    }
  }
  for (const char* refused : {"F0", "F01", "F25", "F+1", "F1 ", "f1", "HID:3A", "HID:4", "HID:004", "HID:2b",
                              "HID:74", "HID:03", "hid:04", "", "HID:", "HID:+4"}) {
    EXPECT_EQ(HotkeyUsage(refused), 0) << refused;
  }
}

}  // namespace
}  // namespace vrel::keymap
