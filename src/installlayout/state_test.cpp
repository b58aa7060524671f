#include "installlayout/state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "base/fd.h"
#include "base/files.h"
#include "base/testing_files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"

namespace vrel::installlayout {
namespace {

namespace fs = std::filesystem;

TEST(InstallState, NewStateTrimsAndDerivesTheNames) {
  struct Case {
    const char* name;
    std::string version;
    std::string want;  // trimmed version, or empty for the error
  };
  const Case cases[] = {
      {"plain", "1.2.3", "1.2.3"},
      {"surrounding white space", " \t1.2.3-preview.1\n", "1.2.3-preview.1"},
      {"every allowed character", "a0._+-Z", "a0._+-Z"},
      {"64 characters", std::string(64, '7'), std::string(64, '7')},
      {"65 characters", std::string(65, '7'), ""},
      {"empty", "", ""},
      {"only blanks", "   ", ""},
      {"blank inside", "1.2 3", ""},
      {"slash", "1.2/3", ""},
      {"backslash", "1.2\\3", ""},
      {"leading dot", ".1.2.3", ""},
      {"leading dash", "-1", ""},
      {"colon", "1:2", ""},
      {"non-ASCII letter", "1.2.3-é", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = NewState(c.version);
    if (c.want.empty()) {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().text(), kErrInvalidVersion);
      continue;
    }
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(*state, (State{c.want, "VrelDariroUI-" + c.want + ".exe", "VrelSyncNode-" + c.want + ".exe"}));
  }
}

TEST(InstallState, ValidateHoldsTheNamesToTheVersion) {
  EXPECT_TRUE(Validate(NewState("1.2.3").value()));
  // Names derive from the trimmed version, so an untrimmed stored version still validates.
  EXPECT_TRUE(Validate(State{" 1.2.3 ", "VrelDariroUI-1.2.3.exe", "VrelSyncNode-1.2.3.exe"}));

  const auto otherUI = Validate(State{"1.2.3", "VrelDariroUI-1.2.4.exe", "VrelSyncNode-1.2.3.exe"});
  ASSERT_FALSE(otherUI);
  EXPECT_EQ(otherUI.error().text(), kErrPathsMismatch);
  const auto otherNode = Validate(State{"1.2.3", "VrelDariroUI-1.2.3.exe", "../VrelSyncNode-1.2.3.exe"});
  ASSERT_FALSE(otherNode);
  EXPECT_EQ(otherNode.error().text(), kErrPathsMismatch);
  const auto badVersion = Validate(State{"1/2", "VrelDariroUI-1/2.exe", "VrelSyncNode-1/2.exe"});
  ASSERT_FALSE(badVersion);
  EXPECT_EQ(badVersion.error().text(), kErrInvalidVersion);
}

TEST(InstallState, WriteAtomicWritesTheExactFileForm) {
  TempFolder folder;
  ASSERT_TRUE(WriteAtomic(folder.path(), NewState("1.2.3").value()));
  const fs::path file = fs::path(folder.path()) / "current.json";
  EXPECT_EQ(readText(file),
            "{\n"
            "  \"version\": \"1.2.3\",\n"
            "  \"ui\": \"VrelDariroUI-1.2.3.exe\",\n"
            "  \"node\": \"VrelSyncNode-1.2.3.exe\"\n"
            "}\n");
  expectMode(file, 0600);
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / kStagedStateFile));
  EXPECT_EQ(Load(folder.path()).value(), NewState("1.2.3").value());
}

TEST(InstallState, WriteAtomicReplacesTheWholeFile) {
  TempFolder folder;
  const fs::path file = fs::path(folder.path()) / "current.json";
  writeText(file, std::string(4096, 'x'));
  writeText(fs::path(folder.path()) / kStagedStateFile, "left by an earlier run");
  ASSERT_TRUE(WriteAtomic(folder.path(), NewState("2.0.0").value()));
  EXPECT_EQ(readText(file), stateFileText(NewState("2.0.0").value()));
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / kStagedStateFile));
}

TEST(InstallState, AFailedWriteLeavesThePreviousStateAndNoStagedFile) {
  TempFolder folder;
  const fs::path staged = fs::path(folder.path()) / kStagedStateFile;

  // An invalid state touches nothing.
  writeText(fs::path(folder.path()) / "current.json", "previous");
  const auto invalid = WriteAtomic(folder.path(), State{"1.2.3", "x.exe", "y.exe"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), kErrPathsMismatch);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(readText(fs::path(folder.path()) / "current.json"), "previous");

  // A staged file that cannot be written, or a rename that cannot replace the target (a
  // folder in its place), reports the commit, once. Windows refuses to open a folder for
  // writing as access denied.
  fs::create_directories(staged / "inside");
  const auto unwritable = WriteAtomic(folder.path(), NewState("1.2.3").value());
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().text(),
            "commit install state: open " + pathText(staged) + ": " + systemError(kWindowsBuild ? EACCES : EISDIR).text());
  EXPECT_EQ(readText(fs::path(folder.path()) / "current.json"), "previous");
  fs::remove_all(staged);

  const fs::path target = fs::path(folder.path()) / "current.json";
  fs::remove(target);
  fs::create_directories(target / "inside");
  const auto blocked = WriteAtomic(folder.path(), NewState("1.2.3").value());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("commit install state: rename " + pathText(staged) + " " +
                                                 pathText(target) + ": "))
      << blocked.error().text();
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::is_directory(target / "inside"));

  // A missing folder fails before anything exists.
  EXPECT_FALSE(WriteAtomic(folder.path() + "/missing", NewState("1.2.3").value()));
}

TEST(InstallState, LoadReadsLenientlyAndValidates) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"written form", "{\n  \"version\": \"1.2.3\",\n  \"ui\": \"VrelDariroUI-1.2.3.exe\",\n"
                       "  \"node\": \"VrelSyncNode-1.2.3.exe\"\n}\n", ""},
      {"unknown keys ignored", R"({"channel":"x","version":"1.2.3","ui":"VrelDariroUI-1.2.3.exe",)"
                               R"("node":"VrelSyncNode-1.2.3.exe","extra":{"a":[1]}})", ""},
      {"ui of another version", R"({"version":"1.2.3","ui":"VrelDariroUI-1.2.4.exe","node":"VrelSyncNode-1.2.3.exe"})",
       kErrPathsMismatch},
      {"missing names", R"({"version":"1.2.3"})", kErrPathsMismatch},
      {"blank inside the version", R"({"version":"1.2 3","ui":"VrelDariroUI-1.2 3.exe","node":"VrelSyncNode-1.2 3.exe"})",
       kErrInvalidVersion},
      {"slash in the version", R"({"version":"1/3","ui":"VrelDariroUI-1/3.exe","node":"VrelSyncNode-1/3.exe"})",
       kErrInvalidVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeText(fs::path(folder.path()) / "current.json", c.text);
    const auto state = Load(folder.path());
    if (c.error.empty()) {
      ASSERT_TRUE(state) << state.error().text();
      EXPECT_EQ(*state, NewState("1.2.3").value());
    } else {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().text(), c.error);
    }
  }

  TempFolder empty;
  const auto missing = Load(empty.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist)) << missing.error().text();

  // Returned as stored: the version keeps its blanks.
  TempFolder untrimmed;
  writeText(fs::path(untrimmed.path()) / "current.json",
            R"({"version":" 1.2.3","ui":"VrelDariroUI-1.2.3.exe","node":"VrelSyncNode-1.2.3.exe"})");
  EXPECT_EQ(Load(untrimmed.path()).value().version, " 1.2.3");
}

TEST(PayloadNames, RequiredNamesOfAVersion) {
  const auto names = requiredPayloadNames("1.2.3");
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"Vrel Fernlink.exe", "VrelDariroUI-1.2.3.exe", "VrelSyncNode-1.2.3.exe",
                                      "VrelClipboardAgent-1.2.3.exe", "VrelSyncUpdater.exe", "current.json"}));
}

}  // namespace
}  // namespace vrel::installlayout
