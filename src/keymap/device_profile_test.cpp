#include "keymap/device_profile.h"

#include <gtest/gtest.h>

#include <set>

#include "keymap/usage.h"

namespace vrel::keymap {
namespace {

std::string errorText(const Result<void>& r) { return r ? "" : r.error().text(); }

DeviceProfile withLegends(std::map<uint16_t, std::string> normals) {
  DeviceProfile p;
  for (auto& [usage, normal] : normals) p.Layout[usage].Normal = normal;
  return p;
}

TEST(DeviceProfile, EmptyProfileIsIdentityApartFromDarwinModifiers) {
  const DeviceProfile empty;
  for (uint16_t u = 4; u <= 223; ++u) {
    for (const char* platform : {"windows", "linux", "darwin"}) {
      ASSERT_EQ(empty.Logical(u, platform), u);
      ASSERT_EQ(empty.Physical(u, platform), u);
    }
  }
  for (uint16_t u = LeftControl; u <= RightGUI; ++u) {
    EXPECT_EQ(empty.Logical(u, "windows"), u);
    EXPECT_EQ(empty.Logical(u, "linux"), u);
  }
  EXPECT_EQ(empty.Logical(LeftControl, "darwin"), LeftGUI);
  EXPECT_EQ(empty.Logical(LeftGUI, "darwin"), LeftControl);
  EXPECT_EQ(empty.Physical(RightControl, "darwin"), RightGUI);
  EXPECT_EQ(empty.Physical(RightGUI, "darwin"), RightControl);
  EXPECT_EQ(empty.Logical(LeftShift, "darwin"), LeftShift);
  for (uint16_t outside : {0, 3, 232, 1000}) {
    EXPECT_EQ(empty.Logical(outside, "darwin"), outside);
    EXPECT_EQ(empty.Physical(outside, "darwin"), outside);
  }
}

TEST(DeviceProfile, AzertyLettersMoveAndTheRestCompletesThePermutation) {
  const DeviceProfile azerty = withLegends({{4, "q"}, {20, "a"}, {26, "z"}, {29, "w"}, {51, "m"}, {16, ","}});
  const std::map<uint16_t, uint16_t> moved = {{4, 20}, {20, 4}, {26, 29}, {29, 26}, {51, 16}, {16, 51}};
  for (uint16_t u = 4; u <= 231; ++u) {
    auto it = moved.find(u);
    const uint16_t want = it == moved.end() ? u : it->second;
    ASSERT_EQ(azerty.Logical(u, "windows"), want) << u;
    ASSERT_EQ(azerty.Physical(want, "windows"), u) << u;
  }
}

TEST(DeviceProfile, Letters) {
  struct Case {
    std::string text;
    uint16_t want;
  };
  const Case cases[] = {{"a", 4}, {"A", 4}, {"z", 29}, {"Q", 20}, {"é", 0}, {"ab", 0}, {"1", 0}, {"", 0},
                        {"\u212a", 14}};  // the Kelvin sign lower-cases to k
  for (const Case& c : cases) EXPECT_EQ(letterUsage(c.text), c.want) << c.text;
}

TEST(DeviceProfile, LetterPrintedTwiceGoesToTheLowerKey) {
  const DeviceProfile p = withLegends({{10, "x"}, {30, "x"}});
  EXPECT_EQ(p.Logical(10, "linux"), 27);  // x
  // Key 27 lost its letter to key 10; key 30 keeps its own place, key 27 takes g's (10).
  EXPECT_EQ(p.Logical(27, "linux"), 10);
  EXPECT_EQ(p.Logical(30, "linux"), 30);
  // Still a permutation.
  std::set<uint16_t> seen;
  for (uint16_t u = 4; u <= 231; ++u) seen.insert(p.Logical(u, "linux"));
  EXPECT_EQ(seen.size(), 228u);
}

TEST(DeviceProfile, ResolvePrefersTheBindingsKey) {
  DeviceProfile p = withLegends({{4, "q"}, {20, "a"}});
  p.Bindings[4].Usage = 100;
  p.Bindings[5].Normal = "b";
  EXPECT_EQ(p.Resolve(4, "windows"), 100);
  EXPECT_EQ(p.Resolve(5, "windows"), 5);
  EXPECT_EQ(p.Resolve(20, "windows"), 4);
}

TEST(DeviceProfile, ResolvedMappingTakesTheBindingsKeysOverTheLayout) {
  DeviceProfile p = withLegends({{4, "q"}, {20, "a"}});
  p.Bindings[5].Usage = 100;
  p.Bindings[6].Normal = "c";  // a text alone moves no key
  // Out of the table either way: ignored, never read or written past its end.
  p.Bindings[232].Usage = 7;
  p.Bindings[1000].Usage = 7;
  p.Bindings[8].Usage = 232;
  p.Bindings[9].Usage = 60000;
  const std::array<uint16_t, 232> m = p.ResolvedMapping("windows");
  struct Case {
    uint16_t logical, physical;
  };
  for (const Case c : {Case{4, 20}, {20, 4}, {5, 100}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {LeftControl, LeftControl}}) {
    EXPECT_EQ(m[c.logical], c.physical) << c.logical;
  }
  EXPECT_EQ(p.ResolvedMapping("darwin")[LeftControl], LeftGUI);
}

TEST(DeviceProfile, SwapExchangesTheKeysAndKeepsTheTexts) {
  struct Case {
    std::string name;
    DeviceProfile profile;
    uint16_t first, second;
  };
  DeviceProfile bound = withLegends({{4, "q"}, {20, "a"}});
  bound.Bindings[4].Usage = 100;
  bound.Bindings[4].Shift = "Ä";
  bound.Bindings[9].Normal = "f";
  const Case cases[] = {
      {"plain keys", DeviceProfile{}, 5, 6},
      {"azerty letters", withLegends({{4, "q"}, {20, "a"}}), 4, 20},
      {"a bound key and a key with a text", bound, 4, 9},
      {"a letter and a modifier", withLegends({{4, "q"}, {20, "a"}}), 20, LeftShift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceProfile p = c.profile;
    const uint16_t was1 = p.Resolve(c.first, "windows"), was2 = p.Resolve(c.second, "windows");
    p.Swap(c.first, c.second, "windows");
    EXPECT_EQ(p.Resolve(c.first, "windows"), was2);
    EXPECT_EQ(p.Resolve(c.second, "windows"), was1);
    EXPECT_EQ(p.ResolvedMapping("windows")[c.first], was2);
    for (uint16_t u : {c.first, c.second}) {
      const KeyBinding before = c.profile.Bindings.contains(u) ? c.profile.Bindings.at(u) : KeyBinding{};
      EXPECT_EQ(p.Bindings.at(u).Normal, before.Normal);
      EXPECT_EQ(p.Bindings.at(u).Shift, before.Shift);
    }
    p.Swap(c.first, c.second, "windows");
    EXPECT_EQ(p.Resolve(c.first, "windows"), was1) << "swapping twice restores both keys";
    EXPECT_EQ(p.Resolve(c.second, "windows"), was2);
  }
  DeviceProfile same = bound;
  same.Swap(4, 4, "windows");
  EXPECT_EQ(same, bound);
}

TEST(DeviceProfile, Validate) {
  auto legend = [](uint16_t usage, KeyLegend l) {
    DeviceProfile p;
    p.Layout[usage] = std::move(l);
    return p;
  };
  auto binding = [](uint16_t usage, KeyBinding b) {
    DeviceProfile p;
    p.Bindings[usage] = std::move(b);
    return p;
  };
  DeviceProfile tooManyLegends;
  for (uint16_t u = 0; u < 233; ++u) tooManyLegends.Layout[u + 4].Normal = "x";
  DeviceProfile fullBindings;
  for (uint16_t u = 0; u < 228; ++u) fullBindings.Bindings[u + 4] = KeyBinding{};

  struct Case {
    const char* name;
    DeviceProfile profile;
    std::string_view want;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"full", fullBindings, ""},
      {"233 legends", tooManyLegends, kErrProfileTooLarge},
      {"legend on usage 3", legend(3, {"", "a", "", "", ""}), kErrLegend},
      {"legend on usage 232", legend(232, {}), kErrLegend},
      {"label of 16", legend(40, {"Entrée très long", "", "", "", ""}), ""},
      {"label of 17", legend(40, {"Entrée très longu", "", "", "", ""}), kErrLegend},
      {"label with a control", legend(40, {"a\nb", "", "", "", ""}), kErrLegend},
      {"layer text too long", legend(20, {"", "a", "", "", std::string(17, 'a')}), kErrLegendText},
      {"layer text with a format character", legend(20, {"", "\u200b", "", "", ""}), kErrLegendText},
      {"binding usage 2", binding(20, {2, "", "", "", ""}), kErrBinding},
      {"binding on usage 0", binding(0, {}), kErrBinding},
      {"binding usage 231", binding(20, {231, "", "", "", ""}), ""},
      {"binding text invalid", binding(20, {0, "", "", "\u2028", ""}), kErrBindingText},
      {"text on a modifier", binding(LeftShift, {0, "", "x", "", ""}), kErrModifierText},
      {"modifier replaced by a key", binding(LeftShift, {20, "", "", "", ""}), ""},
      {"legends are checked before bindings",
       [] {
         DeviceProfile p;
         p.Layout[3] = {};
         p.Bindings[2] = {};
         return p;
       }(),
       kErrLegend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(ValidateDeviceProfile(c.profile)), c.want);
  }
}

}  // namespace
}  // namespace vrel::keymap
