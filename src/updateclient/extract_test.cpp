#include "updateclient/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updateclient/texts.h"
#include "zipcodec/raw_zip.h"
#include "zipcodec/zip_errors.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;
using namespace zipcodec::testing;

class ExtractTest : public ::testing::Test {
 protected:
  // Extracts an archive of `entries` into a fresh work folder.
  Result<void> extract(const std::vector<RawEntry>& entries) {
    const fs::path archive = fs::path(scratch.path()) / "update.zip";
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << rawZip(entries);
    work = fs::path(scratch.path()) / ("work-" + std::to_string(++runs));
    fs::create_directory(work);
    return extractZipSecure(archive.string(), work.string());
  }

  TempFolder scratch;
  fs::path work;
  int runs = 0;
};

TEST_F(ExtractTest, ExtractsFoldersAndFilesWithEitherSeparator) {
  RawEntry described = deflatedEntry("app\\sub\\notes.txt", "notes, sizes after the data");
  described.flags |= kDataDescriptor;
  const std::string program(100'000, 'p');
  ASSERT_TRUE(extract({folderEntry("app/"), deflatedEntry("app/Vrel Fernlink.exe", program),
                       storedEntry("app/current.json", "{}\n"), described, storedEntry("top.txt", "")}));

  EXPECT_EQ(readText(work / "app" / "Vrel Fernlink.exe"), program);
  EXPECT_EQ(readText(work / "app" / "current.json"), "{}\n");
  EXPECT_EQ(readText(work / "app" / "sub" / "notes.txt"), "notes, sizes after the data");
  EXPECT_TRUE(fs::is_regular_file(work / "top.txt"));
  expectMode(work / "app", 0755);
  expectMode(work / "app" / "sub", 0755);
  // Programs keep their execute bit; data is private.
  expectMode(work / "app" / "Vrel Fernlink.exe", 0700);
  expectMode(work / "app" / "current.json", 0600);
  expectMode(work / "app" / "sub" / "notes.txt", 0600);
  expectMode(work / "top.txt", 0600);
}

TEST_F(ExtractTest, UnsafeNamesAreRefusedBeforeAnythingOfThemIsWritten) {
  const std::string unsafe[] = {
      "..\\x",  "a/../../x", "/tmp/x", "\\\\server\\share\\x", "C:x", "C:\\x", "x::$DATA",
      "./x",    "a//b",      "CON",    "sub/com1.txt",         "dir./x", "x ", std::string("x\0", 2),
  };
  for (const std::string& name : unsafe) {
    SCOPED_TRACE(name);
    const auto result = extract({storedEntry("first.txt", "kept"), storedEntry(name, "payload")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kErrUnsafePath);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(work), {}), 1) << "only the first entry";
    EXPECT_FALSE(fs::exists(fs::path(scratch.path()) / "x"));
  }
}

TEST_F(ExtractTest, NamesThatOneCaseInsensitiveFolderCannotHoldAreRefused) {
  const std::vector<std::vector<RawEntry>> archives = {
      {storedEntry("App/Node.exe", "1"), storedEntry("app/node.EXE", "2")},
      {storedEntry("app", "a file"), folderEntry("APP/")},
      {storedEntry("app", "a file"), storedEntry("app/inside.txt", "x")},
      {storedEntry("app/inside.txt", "x"), storedEntry("APP", "a file")},
      {storedEntry("app/σ.dll", "1"), storedEntry("app/ς.dll", "2")},
  };
  for (const auto& entries : archives) {
    SCOPED_TRACE(entries.front().name + " then " + entries.back().name);
    const auto result = extract(entries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kErrUnsafePath);
  }
}

TEST_F(ExtractTest, LinksAreRefusedAndNeverFollowed) {
  const auto link = extract({symlinkEntry("app/evil", "/etc/passwd")});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), kErrSymlink);
  EXPECT_TRUE(fs::is_empty(work));

  // A link already in the work folder is not written through (a link takes a privilege on
  // Windows that a user does not have).
  if (kWindowsBuild) return;
  const fs::path target = fs::path(scratch.path()) / "outside.txt";
  std::ofstream(target) << "outside";
  const fs::path archive = fs::path(scratch.path()) / "update.zip";
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << rawZip({storedEntry("evil", "overwritten")});
  const fs::path prepared = fs::path(scratch.path()) / "prepared";
  fs::create_directory(prepared);
  fs::create_symlink(target, prepared / "evil");
  EXPECT_FALSE(extractZipSecure(archive.string(), prepared.string()));
  EXPECT_EQ(readText(target), "outside");
}

TEST_F(ExtractTest, DeclaredSizesOver512MiBAreRefusedBeforeTheyAreRead) {
  RawEntry huge = storedEntry("huge.bin", "small");
  huge.size = kMaxExpandedBytes + 1;
  const auto single = extract({huge});
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().text(), kErrExpandedTooLarge);

  RawEntry half = folderEntry("a/");
  half.size = kMaxExpandedBytes / 2;
  RawEntry otherHalf = folderEntry("b/");
  otherHalf.size = kMaxExpandedBytes / 2;
  EXPECT_TRUE(extract({half, otherHalf}));  // exactly 512 MiB
  const auto over = extract({half, otherHalf, storedEntry("c", "1")});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), kErrExpandedTooLarge);
}

TEST_F(ExtractTest, ContentThatDisagreesWithItsEntryFailsTheExtraction) {
  const std::string text = "content of the new node program";
  RawEntry longer = deflatedEntry("node.exe", text);
  longer.size = 5;
  RawEntry shorter = deflatedEntry("node.exe", text);
  shorter.size = text.size() + 10;
  RawEntry badCrc = storedEntry("node.exe", text);
  badCrc.crc ^= 0x100;
  RawEntry encrypted = storedEntry("node.exe", text);
  encrypted.flags |= kEncrypted;
  for (const RawEntry& entry : {longer, shorter, badCrc, encrypted}) {
    const auto result = extract({entry});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text().starts_with("zip entry \"node.exe\": zip: ")) << result.error().text();
  }
}

TEST_F(ExtractTest, WhatIsNotAnArchiveFails) {
  const fs::path archive = fs::path(scratch.path()) / "update.zip";
  std::ofstream(archive) << "not a zip";
  EXPECT_FALSE(extractZipSecure(archive.string(), scratch.path()));
}

}  // namespace
}  // namespace vrel::updateclient
