#include "store/keyboard_library.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "store/store_test_support.h"
#include "unicode/unicode.h"

namespace vrel::store {
namespace {

using KeyboardLibraryTest = StoreFolder;

keymap::DeviceProfile profileBinding(uint16_t logical, uint16_t physical) {
  keymap::DeviceProfile p;
  p.Bindings[logical].Usage = physical;
  return p;
}

std::vector<std::string> names(const std::vector<KeyboardSnapshot>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.Name);
  return out;
}

TEST_F(KeyboardLibraryTest, NamesAndIdsAreChecked) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  struct Case {
    const char* name;
    std::string deviceID;
    std::string profileName;
    keymap::DeviceProfile profile;
    std::string error;  // empty: saved
  };
  keymap::DeviceProfile badProfile;
  badProfile.Layout[3].Label = "x";
  const Case cases[] = {
      {"60 characters after trimming", "pc", " \t" + sixty + "  ", {}, ""},
      {"61 characters", "pc", sixty + "e", {}, std::string(kErrSnapshotNameTooLong)},
      {"tab inside", "pc", "a\tb", {}, std::string(kErrSnapshotNameInvalid)},
      {"C1 control", "pc", "a\u0085b", {}, std::string(kErrSnapshotNameInvalid)},
      {"no device", "", "x", {}, std::string(kErrSnapshotNameTooLong)},
      {"device id of 129 bytes", std::string(129, 'd'), "x", {}, std::string(kErrSnapshotNameTooLong)},
      {"device id of 128 bytes", std::string(128, 'd'), "x", {}, ""},
      {"invalid profile", "pc", "y", badProfile, std::string(keymap::kErrLegend)},
  };
  auto store = openOk();
  ASSERT_TRUE(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = store->SaveKeyboardSnapshot(c.deviceID, c.profileName, c.profile);
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error().text();
      EXPECT_EQ(saved->front().Name, std::string(unicode::trimSpace(c.profileName)));
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().text(), c.error);
    }
  }
}

TEST_F(KeyboardLibraryTest, NamedEntriesAreUniqueIgnoringCasePerDevice) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "Équipe", {}));
  auto taken = store->SaveKeyboardSnapshot("pc", " éQUIPE ", {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(), kErrSnapshotNameTaken);
  EXPECT_TRUE(store->SaveKeyboardSnapshot("other", "équipe", {}));
  // Compared by simple case folding: a final sigma is a sigma.
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "ΤΟΥ ΣΑΣ", {}));
  auto folded = store->SaveKeyboardSnapshot("pc", "του σας", {});
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error().text(), kErrSnapshotNameTaken);
  // Ids are kept as given: two ids that differ in case are two devices.
  EXPECT_TRUE(store->SaveKeyboardSnapshot("PC", "Équipe", {}));
}

TEST_F(KeyboardLibraryTest, AnUnnamedRepeatOfTheNewestStepWritesNothing) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "", profileBinding(4, 5)));
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "named", profileBinding(4, 6)));
  breakSaves();  // a save that wrote would fail now
  auto repeat = profileBinding(4, 5);
  repeat.Layout[4].Normal = "q";  // legends and revision are not compared
  repeat.Revision = 9;
  auto same = store->SaveKeyboardSnapshot("pc", "", repeat);
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(names(*same), (std::vector<std::string>{"named", ""}));
  EXPECT_EQ(same->back().Profile, profileBinding(4, 5));
  repairSaves();

  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "", profileBinding(4, 7)));
  // Equal only to an older unnamed step: a new step.
  auto older = store->SaveKeyboardSnapshot("pc", "", profileBinding(4, 5));
  ASSERT_TRUE(older);
  EXPECT_EQ(names(*older), (std::vector<std::string>{"", "", "named", ""}));
}

TEST_F(KeyboardLibraryTest, UnnamedStepsAreThinnedAndNamedOnesLimited) {
  auto store = openOk();
  ASSERT_TRUE(store);
  for (uint16_t i = 0; i < 20; ++i) {
    ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "p" + std::to_string(i), {}));
  }
  auto limit = store->SaveKeyboardSnapshot("pc", "p20", {});
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().text(), kErrSnapshotNamedLimit);

  std::vector<KeyboardSnapshot> list;
  for (uint16_t i = 0; i < 31; ++i) {
    clock.advance(1s);
    auto saved = store->SaveKeyboardSnapshot("pc", "", profileBinding(4, 4 + i));
    ASSERT_TRUE(saved);
    list = *saved;
  }
  ASSERT_EQ(list.size(), 50u);
  size_t unnamed = std::count_if(list.begin(), list.end(), [](auto& s) { return s.Name.empty(); });
  EXPECT_EQ(unnamed, 30u);
  // Newest first; the first unnamed step (usage 4) is the one dropped.
  EXPECT_EQ(list.front().Profile, profileBinding(4, 34));
  EXPECT_EQ(list.front().Created, clock.wallNow());
  EXPECT_EQ(list[29].Profile, profileBinding(4, 5));
  EXPECT_EQ(list[30].Name, "p19");
  EXPECT_EQ(list.back().Name, "p0");
}

TEST_F(KeyboardLibraryTest, SixtyFourDevicesAtMost) {
  auto store = openOk();
  ASSERT_TRUE(store);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(store->SaveKeyboardSnapshot("pc" + std::to_string(i), "x", {}));
  auto full = store->SaveKeyboardSnapshot("pc64", "x", {});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), kErrLibraryFull);
  EXPECT_TRUE(store->SaveKeyboardSnapshot("pc63", "y", {}));
}

TEST_F(KeyboardLibraryTest, AFailedSaveRestoresTheLibrary) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "a", {}));
  breakSaves();
  EXPECT_FALSE(store->SaveKeyboardSnapshot("pc", "b", {}));
  repairSaves();
  // "b" was never kept, so it is no duplicate.
  auto saved = store->SaveKeyboardSnapshot("pc", "b", {});
  ASSERT_TRUE(saved);
  EXPECT_EQ(names(*saved), (std::vector<std::string>{"b", "a"}));
}

TEST_F(KeyboardLibraryTest, TheLibraryOutlivesTheProcessAndThePairs) {
  auto store = openOk();
  ASSERT_TRUE(store);
  auto profile = profileBinding(4, 5);
  profile.Layout[20].Normal = "a";
  ASSERT_TRUE(store->SaveKeyboardSnapshot("pc", "", profile));
  ASSERT_TRUE(store->ClearPairsForNewHost());
  store.reset();
  auto text = readState();
  EXPECT_TRUE(text.starts_with("{\n  \"keyboard_library\": {\n    \"pc\": [\n      {\n        \"name\": \"\",\n"))
      << text;
  auto reopened = openOk();
  ASSERT_TRUE(reopened);
  auto again = reopened->SaveKeyboardSnapshot("pc", "", profile);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().Profile, profile);
  EXPECT_EQ(again->front().Created, clock.wallNow());
}

}  // namespace
}  // namespace vrel::store
