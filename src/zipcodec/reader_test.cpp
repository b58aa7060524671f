#include "zipcodec/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_temp_folder.h"
#include "zipcodec/raw_zip.h"
#include "zipcodec/zip_errors.h"

namespace vrel::zipcodec {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class ReaderTest : public ::testing::Test {
 protected:
  std::string archive(const std::vector<RawEntry>& entries) {
    const std::string path = (fs::path(folder.path()) / ("a" + std::to_string(++count) + ".zip")).string();
    std::ofstream(path, std::ios::binary) << rawZip(entries);
    return path;
  }

  static Result<std::string> content(const ZipReader& reader, const ZipEntry& entry) {
    std::string out;
    TRY(reader.read(entry, [&](std::string_view piece) -> Result<void> {
      out += piece;
      return ok();
    }));
    return out;
  }

  TempFolder folder;
  int count = 0;
};

TEST_F(ReaderTest, ReadsStoredDeflatedDescriptorAndZip64Entries) {
  const std::string big(200'000, 'z');
  RawEntry described = deflatedEntry("app/described.bin", "written before its sizes were known");
  described.flags |= kDataDescriptor;
  RawEntry wide = storedEntry("app/zip64.bin", "sizes in a zip64 field");
  wide.zip64 = true;
  RawEntry wideDescribed = deflatedEntry("app/zip64-described.bin", big);
  wideDescribed.zip64 = true;
  wideDescribed.flags |= kDataDescriptor;
  const auto reader = ZipReader::open(archive(
      {folderEntry("app/"), storedEntry("app/stored.txt", "stored text"), deflatedEntry("app/deflated.txt", big), described,
       wide, wideDescribed, symlinkEntry("app/link", "../outside")}));
  ASSERT_TRUE(reader) << reader.error().text();

  const auto& entries = reader->entries();
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_TRUE(entries[0].directory);
  EXPECT_EQ(entries[0].name, "app/");
  EXPECT_FALSE(entries[1].directory);
  EXPECT_EQ(entries[2].size, big.size());
  EXPECT_EQ(entries[2].method, 8);
  EXPECT_TRUE(entries[6].symlink);
  EXPECT_FALSE(entries[1].symlink);

  EXPECT_EQ(content(*reader, entries[1]).value(), "stored text");
  EXPECT_EQ(content(*reader, entries[2]).value(), big);
  EXPECT_EQ(content(*reader, entries[3]).value(), "written before its sizes were known");
  EXPECT_EQ(content(*reader, entries[4]).value(), "sizes in a zip64 field");
  EXPECT_EQ(content(*reader, entries[5]).value(), big);
}

TEST_F(ReaderTest, FolderEntriesByNameOrRecordedMode) {
  RawEntry dosFolder = storedEntry("windows-folder", "");
  dosFolder.madeBy = 0x0a14;  // NTFS
  dosFolder.externalAttributes = 0x10;
  RawEntry backslash = storedEntry("app\\sub\\", "");
  backslash.externalAttributes = 0;
  const auto reader = ZipReader::open(archive({dosFolder, backslash, storedEntry("file", "x")}));
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_TRUE(reader->entries()[0].directory);
  EXPECT_TRUE(reader->entries()[1].directory);
  EXPECT_FALSE(reader->entries()[2].directory);
}

TEST_F(ReaderTest, ContentIsHeldToItsDeclaredSizeAndChecksum) {
  struct Case {
    const char* name;
    RawEntry entry;
    std::string want;
  };
  auto withSize = [](RawEntry e, std::uint64_t size) {
    e.size = size;
    return e;
  };
  auto withCrc = [](RawEntry e, std::uint32_t crc) {
    e.crc = crc;
    return e;
  };
  auto withMethod = [](RawEntry e, std::uint16_t method) {
    e.method = method;
    return e;
  };
  RawEntry encrypted = storedEntry("x", "secret");
  encrypted.flags |= kEncrypted;
  const std::string text = "twenty-six letters: a to z";
  const Case cases[] = {
      {"deflated content longer than declared", withSize(deflatedEntry("x", text), 10), kErrTooLong},
      {"deflated content shorter than declared", withSize(deflatedEntry("x", text), 40), ""},
      {"stored content with another CRC-32", withCrc(storedEntry("x", text), crc32Of(text) ^ 1), kErrChecksum},
      {"deflated content with another CRC-32", withCrc(deflatedEntry("x", text), 7), kErrChecksum},
      {"encrypted", encrypted, kErrEncrypted},
      {"bzip2", withMethod(storedEntry("x", text), 12), kErrAlgorithm},
      {"implode", withMethod(storedEntry("x", text), 6), kErrAlgorithm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reader = ZipReader::open(archive({c.entry}));
    ASSERT_TRUE(reader) << reader.error().text();
    const auto read = content(*reader, reader->entries().front());
    ASSERT_FALSE(read);
    if (c.want.empty()) {
      // Short content: either check may see it first; both refuse it.
      EXPECT_TRUE(read.error().text() == "zip entry \"x\": " + std::string(kErrTooShort) ||
                  read.error().text() == "zip entry \"x\": " + std::string(kErrChecksum))
          << read.error().text();
    } else {
      EXPECT_EQ(read.error().text(), "zip entry \"x\": " + c.want);
    }
  }
}

TEST_F(ReaderTest, StoredContentOverItsDeclaredSizeIsRefused) {
  RawEntry e = storedEntry("x", "more than five bytes");
  e.size = 5;
  const auto reader = ZipReader::open(archive({e}));
  if (!reader) GTEST_SKIP() << "refused when opened: " << reader.error().text();
  EXPECT_FALSE(content(*reader, reader->entries().front()));
}

TEST_F(ReaderTest, WhatIsNoArchiveIsRefusedWhenOpened) {
  const std::string notZip = (fs::path(folder.path()) / "not.zip").string();
  std::ofstream(notZip) << "just text, no archive";
  const auto refused = ZipReader::open(notZip);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("open zip archive " + notZip + ": zip: ")) << refused.error().text();
  EXPECT_FALSE(ZipReader::open((fs::path(folder.path()) / "missing.zip").string()));

  // A local header that disagrees with its central directory entry.
  std::string bytes = rawZip({storedEntry("name.txt", "content")});
  bytes[30] = 'N';  // the local header's copy of the name
  std::ofstream(notZip, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_FALSE(ZipReader::open(notZip));
}

}  // namespace
}  // namespace vrel::zipcodec
