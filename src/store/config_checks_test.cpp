#include "store/config_checks.h"

#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace vrel::store {
namespace {

using Change = std::function<void(Configuration&)>;

keymap::Overrides manyOverrides(size_t count) {
  keymap::Overrides overrides;
  for (size_t i = 0; overrides.size() < count; ++i) {
    overrides[fmt::format("windows>{}:0x{:02x}", i % 2 ? "darwin" : "linux", 4 + i / 2)] = 4;
  }
  return overrides;
}

TEST(CheckConfiguration, RefusesTheFirstBadValueWithItsText) {
  struct Case {
    const char* name;
    Change change;
    std::string error;  // empty: accepted
  };
  const std::string hotkeys(kErrHistoryHotkey), limits(kErrTransferOrCache), scales(kErrScreenScales);
  const Case cases[] = {
      {"defaults", [](Configuration&) {}, ""},
      {"escape as crossing key", [](Configuration& c) { c.CrossingKey = "HID:29"; }, std::string(kErrCrossingKeyInvalid)},
      {"HID form of F1", [](Configuration& c) { c.CrossingKey = "HID:3A"; }, std::string(kErrCrossingKeyInvalid)},
      {"lower-case key name", [](Configuration& c) { c.CrossingKey = "hid:2b"; }, std::string(kErrCrossingKeyInvalid)},
      {"F25", [](Configuration& c) { c.CrossingKey = "F25"; }, std::string(kErrCrossingKeyInvalid)},
      {"wheel 0.2", [](Configuration& c) { c.ScrollScale = 0.2; }, std::string(kErrScrollScale)},
      {"wheel 5.5", [](Configuration& c) { c.ScrollScale = 5.5; }, std::string(kErrScrollScale)},
      {"wheel 5", [](Configuration& c) { c.ScrollScale = 5; }, ""},
      {"confirm -1", [](Configuration& c) { c.ClipboardConfirmMB = -1; }, std::string(kErrConfirmThreshold)},
      {"confirm 1000000", [](Configuration& c) { c.ClipboardConfirmMB = 1'000'000; }, ""},
      {"days 0", [](Configuration& c) { c.ClipboardHistoryDays = 0; }, std::string(kErrHistoryDays)},
      {"days 366", [](Configuration& c) { c.ClipboardHistoryDays = 366; }, std::string(kErrHistoryDays)},
      {"days 365", [](Configuration& c) { c.ClipboardHistoryDays = 365; }, ""},
      {"shortcut without key", [](Configuration& c) { c.ClipboardHistoryHotkey = "CTRL+SHIFT"; }, hotkeys},
      {"transfer 1193", [](Configuration& c) { c.TransferLimitMiB = 1193; }, limits},
      {"transfer -1", [](Configuration& c) { c.TransferLimitMiB = -1; }, limits},
      {"transfer 1192", [](Configuration& c) { c.TransferLimitMiB = 1192; }, ""},
      {"cache 1025", [](Configuration& c) { c.ClipboardCacheGiB = 1025; }, limits},
      {"edge", [](Configuration& c) { c.PreferredEdge = "middle"; }, "invalid preferred edge \"middle\""},
      {"mouse 0", [](Configuration& c) { c.MouseScale = 0; },
       "mouse scale 0.000 is outside the supported 0.5..2.0 range"},
      {"mouse 2.25", [](Configuration& c) { c.MouseScale = 2.25; },
       "mouse scale 2.250 is outside the supported 0.5..2.0 range"},
      {"profile", [](Configuration& c) { c.KeyboardProfile = "qwerty"; }, "invalid keyboard profile \"qwerty\""},
      {"sharing hotkey", [](Configuration& c) { c.SharingHotkey = "F25"; }, "invalid sharing hotkey \"F25\""},
      {"offset 4.5", [](Configuration& c) { c.ScreenOffset = 4.5; }, "invalid screen offset 4.5"},
      {"offset 1e7", [](Configuration& c) { c.ScreenOffset = 1e7; }, "invalid screen offset 1e+07"},
      {"offset NaN", [](Configuration& c) { c.ScreenOffset = std::nan(""); }, "invalid screen offset NaN"},
      {"offset -4", [](Configuration& c) { c.ScreenOffset = -4; }, ""},
      {"local scale", [](Configuration& c) { c.ScreenLocalScale = 0.2; }, scales},
      {"remote scale", [](Configuration& c) { c.ScreenRemoteScale = INFINITY; }, scales},
      {"256 overrides", [](Configuration& c) { c.KeyboardOverrides = manyOverrides(256); }, ""},
      {"257 overrides", [](Configuration& c) { c.KeyboardOverrides = manyOverrides(257); },
       std::string(kErrTooManyOverrides)},
      {"override below 4", [](Configuration& c) { c.KeyboardOverrides = {{"windows>darwin:0x03", 5}}; },
       "invalid keyboard override \"windows>darwin:0x03\" -> 0x5"},
      {"override on one platform", [](Configuration& c) { c.KeyboardOverrides = {{"linux>linux:0x04", 4}}; }, ""},
      {"override of another platform", [](Configuration& c) { c.KeyboardOverrides = {{"macos>linux:0x04", 4}}; },
       "invalid keyboard override \"macos>linux:0x04\" -> 0x4"},
      {"override value 232", [](Configuration& c) { c.KeyboardOverrides = {{"windows>darwin:0x04", 232}}; },
       "invalid keyboard override \"windows>darwin:0x04\" -> 0xe8"},
      {"corrections", [](Configuration& c) { c.KeyboardRules = std::vector<keymap::Rule>(257); },
       "too many keyboard corrections (maximum 256)"},
      {"first fault wins", [](Configuration& c) {
         c.ScreenOffset = 9;
         c.CrossingKey = "F25";
       }, std::string(kErrCrossingKeyInvalid)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config;
    c.change(config);
    auto checked = checkConfiguration(config);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

TEST(CheckConfiguration, FillsTheThreeDefaults) {
  Configuration config;
  config.CrossingKey = "";
  config.ScrollScale = 0;
  config.ClipboardCacheGiB = 0;
  ASSERT_TRUE(checkConfiguration(config));
  EXPECT_EQ(config.CrossingKey, "HID:2B");
  EXPECT_EQ(config.ScrollScale, 1);
  EXPECT_EQ(config.ClipboardCacheGiB, 20);
}

TEST(OverrideKey, Forms) {
  struct Case {
    const char* key;
    bool valid;
  };
  const Case cases[] = {
      {"windows>darwin:0x04", true},   {"linux>linux:0xff", true},       {"darwin>windows:0xAb", true},
      {"windows>darwin:0X04", false},  {"windows>darwin:0x4", false},    {"windows>darwin:0x004", false},
      {"windows>darwin:0x03", false},  {"windows>darwin:0xzz", false},   {"windows>darwin:0x04:", false},
      {"windows:0x04", false},         {"macos>linux:0x10", false},      {"windows>darwin>linux:0x10", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(validOverrideKey(c.key), c.valid);
  }
}

TEST(RepairConfiguration, PutsBadLoadedValuesBackToTheirDefaults) {
  struct Case {
    const char* name;
    Change damage;
    std::function<bool(const Configuration&)> repaired;
  };
  const Case cases[] = {
      {"edge", [](Configuration& c) { c.PreferredEdge = "up"; }, [](auto& c) { return c.PreferredEdge == "right"; }},
      {"days", [](Configuration& c) { c.ClipboardHistoryDays = 400; }, [](auto& c) { return c.ClipboardHistoryDays == 7; }},
      {"shortcut", [](Configuration& c) { c.ClipboardHistoryHotkey = "CTRL+"; },
       [](auto& c) { return c.ClipboardHistoryHotkey == "CTRL+SHIFT+V"; }},
      {"confirm", [](Configuration& c) { c.ClipboardConfirmMB = -5; }, [](auto& c) { return c.ClipboardConfirmMB == 0; }},
      {"crossing key", [](Configuration& c) { c.CrossingKey = "F25"; }, [](auto& c) { return c.CrossingKey == "HID:2B"; }},
      {"wheel", [](Configuration& c) { c.ScrollScale = 0; }, [](auto& c) { return c.ScrollScale == 1; }},
      {"transfer", [](Configuration& c) { c.TransferLimitMiB = -1; }, [](auto& c) { return c.TransferLimitMiB == 0; }},
      {"cache", [](Configuration& c) { c.ClipboardCacheGiB = 0; }, [](auto& c) { return c.ClipboardCacheGiB == 20; }},
      {"mouse 0", [](Configuration& c) { c.MouseScale = 0; }, [](auto& c) { return c.MouseScale == 1; }},
      {"mouse 3", [](Configuration& c) { c.MouseScale = 3; }, [](auto& c) { return c.MouseScale == 1; }},
      {"profile", [](Configuration& c) { c.KeyboardProfile = "dvorak"; },
       [](auto& c) { return c.KeyboardProfile == "fr-azerty"; }},
      {"sharing hotkey", [](Configuration& c) { c.SharingHotkey = "HID:3A"; }, [](auto& c) { return c.SharingHotkey == "F14"; }},
      {"offset", [](Configuration& c) { c.ScreenOffset = -4.5; }, [](auto& c) { return c.ScreenOffset == 0; }},
      {"scales", [](Configuration& c) {
         c.ScreenLocalScale = 5;
         c.ScreenRemoteScale = 0.1;
       }, [](auto& c) { return c.ScreenLocalScale == 1 && c.ScreenRemoteScale == 1; }},
      {"overrides", [](Configuration& c) {
         c.KeyboardOverrides = {{"windows>darwin:0x04", 300}, {"bad", 5}, {"windows>darwin:0x05", 3},
                                {"windows>darwin:0x06", 7}};
       }, [](auto& c) { return c.KeyboardOverrides == keymap::Overrides{{"windows>darwin:0x06", 7}}; }},
      // Left as they are: the checks of a change catch these, a load must not stop on them.
      {"escape crossing key", [](Configuration& c) { c.CrossingKey = "HID:29"; },
       [](auto& c) { return c.CrossingKey == "HID:29"; }},
      {"one key for both", [](Configuration& c) { c.CrossingKey = c.SharingHotkey = "F13"; },
       [](auto& c) { return c.CrossingKey == "F13" && c.SharingHotkey == "F13"; }},
      {"300 overrides", [](Configuration& c) { c.KeyboardOverrides = manyOverrides(300); },
       [](auto& c) { return c.KeyboardOverrides.size() == 300; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config;
    c.damage(config);
    repairLoadedConfiguration(config);
    EXPECT_TRUE(c.repaired(config));
  }
}

using TwoKeys = StoreFolder;

TEST_F(TwoKeys, NoChangeMayGiveBothRolesOneKey) {
  auto store = openOk();
  ASSERT_TRUE(store);
  auto config = store->Configuration();
  config.CrossingKey = config.SharingHotkey = "F14";
  auto refused = store->SetConfiguration(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kErrSameHotkeys);
  EXPECT_EQ(store->Configuration().CrossingKey, "HID:2B");

  config.SharingHotkeyEnabled = false;
  EXPECT_TRUE(store->SetConfiguration(config));
  // Turning the hotkey back on would bring the two keys together.
  config.SharingHotkeyEnabled = true;
  EXPECT_FALSE(store->SetConfiguration(config));
}

TEST_F(TwoKeys, AStoredConfigurationWithOneKeyMayBeSavedAgain) {
  writeState(R"({"config": {"crossing_key": "F14", "sharing_hotkey": "F14", "sharing_hotkey_enabled": true}})");
  auto store = openOk();
  ASSERT_TRUE(store);
  auto config = store->Configuration();
  config.MouseScale = 1.5;
  EXPECT_TRUE(store->SetConfiguration(config));
  config.CrossingKey = config.SharingHotkey = "F13";
  EXPECT_FALSE(store->SetConfiguration(config));
}

}  // namespace
}  // namespace vrel::store
