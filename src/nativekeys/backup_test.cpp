#include "nativekeys/backup.h"

#include <gtest/gtest.h>

#include <string>

#include "nativekeys/testing_maps.h"

namespace vrel::nativekeys {
namespace {

using nativekeys::testing::mapOf;

Snapshot present(std::string data) { return {.Present = true, .Data = std::move(data)}; }

const Snapshot kCapsToControl = present(mapOf({{0x3A, 0x1D}}));
const Snapshot kCapsCorrected = present(mapOf({{0x3A, 0x1D}, {0x29, 0x56}, {0x56, 0x29}}));
const Snapshot kCorrectedAlone = present(mapOf({{0x29, 0x56}, {0x56, 0x29}}));

TEST(NativeKeysBackup, JsonWritesPaddedBase64AndAbsentDataAsNull) {
  EXPECT_EQ(backupJson({.Before = {}, .After = kCorrectedAlone}),
            R"({"Before":{"Present":false,"Data":null},"After":{"Present":true,"Data":"AAAAAAAAAAADAAAAVgApACkAVgAAAAAA"}})");
  // 16 bytes need padding.
  EXPECT_TRUE(backupJson({.Before = present(mapOf({})), .After = kCorrectedAlone})
                  .starts_with(R"({"Before":{"Present":true,"Data":"AAAAAAAAAAABAAAAAAAAAA=="})"));
  for (const Backup& b : {Backup{.Before = {}, .After = kCorrectedAlone}, Backup{kCapsToControl, kCapsCorrected}}) {
    auto back = parseBackup(backupJson(b));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, b);
  }
}

TEST(NativeKeysBackup, ReadingMatchesFieldNamesInAnyCase) {
  auto b = parseBackup(
      R"({"before":{"PRESENT":false,"data":null},"AFTER":{"present":true,"dAtA":"AAAAAAAAAAADAAAAVgApACkAVgAAAAAA"},"note":1})");
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_EQ(*b, (Backup{.Before = {}, .After = kCorrectedAlone}));
  // A field left out stays absent; a repeated one keeps its last value.
  auto partial = parseBackup(R"({"After":{"Present":true,"present":false}})");
  ASSERT_TRUE(partial.has_value()) << partial.error().text();
  EXPECT_EQ(*partial, Backup{});
}

TEST(NativeKeysBackup, ReadingRefusesWhatIsNotABackup) {
  for (const char* text : {R"({"Before":{"Data":"AAAA"})",                 // truncated
                           R"({"Before":{"Data":"AAAAAA"}})",              // unpadded Base64
                           R"({"Before":{"Data":"A*AA"}})",                // not Base64
                           R"({"Before":{"Present":"yes"}})",              // a text for a bool
                           R"({"Before":[]})", "null x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseBackup(text).has_value());
  }
}

TEST(NativeKeysBackup, ValidateNeedsAfterToBeTheCorrectionOfBefore) {
  struct Case {
    const char* name;
    Backup backup;
    const char* error;
  };
  std::string flipped = kCapsCorrected.Data;
  flipped[16] ^= 1;
  const Case cases[] = {
      {"no map before", {.Before = {}, .After = kCorrectedAlone}, nullptr},
      {"a map before", {kCapsToControl, kCapsCorrected}, nullptr},
      {"after absent", {kCapsToControl, {}}, kErrInconsistentBackup},
      {"after of another map", {{}, kCapsCorrected}, kErrInconsistentBackup},
      {"one byte differs", {kCapsToControl, present(flipped)}, kErrInconsistentBackup},
      {"before invalid", {present("x"), kCapsCorrected}, kErrHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.backup.Validate();
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // A Before that the correction refuses gives the correction's own error.
  auto swappedBefore = Backup{kCorrectedAlone, kCorrectedAlone}.Validate();
  ASSERT_FALSE(swappedBefore.has_value());
  EXPECT_NE(swappedBefore.error().text().find("(code 0029 → 0056)"), std::string::npos) << swappedBefore.error().text();
}

TEST(NativeKeysBackup, RestoreGivesBeforeOnlyWhileNoOtherToolChangedTheMap) {
  const Backup b{kCapsToControl, kCapsCorrected};
  EXPECT_EQ(b.Restore(kCapsCorrected), kCapsToControl);
  EXPECT_EQ(b.Restore(kCapsToControl), kCapsToControl);  // the map write never happened
  const Backup fromNothing{.Before = {}, .After = kCorrectedAlone};
  EXPECT_EQ(fromNothing.Restore(kCorrectedAlone), Snapshot{});

  auto changed = b.Restore(present(mapOf({{0x3A, 0x1D}, {0x29, 0x56}, {0x56, 0x29}, {0x01, 0x3A}})));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().text(), kErrMapChangedSinceCorrection);
  auto gone = b.Restore({});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(), kErrMapChangedSinceCorrection);

  auto inconsistent = Backup{kCapsToControl, kCorrectedAlone}.Restore(kCorrectedAlone);
  ASSERT_FALSE(inconsistent.has_value());
  EXPECT_EQ(inconsistent.error().text(), kErrInconsistentBackup);
}

}  // namespace
}  // namespace vrel::nativekeys
