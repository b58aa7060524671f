#include "zipcodec/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/testing_files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "zipcodec/reader.h"

namespace vrel::zipcodec {
namespace {

namespace fs = std::filesystem;

std::string readAll(const ZipReader& reader, const ZipEntry& entry) {
  std::string out;
  auto read = reader.read(entry, [&](std::string_view piece) -> Result<void> {
    out += piece;
    return ok();
  });
  if (!read) ADD_FAILURE() << read.error().text();
  return out;
}

std::uint16_t le16(std::string_view bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(ZipWriter, DeflatedEntriesReadBackAndCarryNoTimeOfTheirOwn) {
  TempFolder folder;
  const fs::path dir(folder.path());
  const std::string destination = (dir / "out.zip").string();
  writeText(dir / "growing.jsonl", "line one\nline two, written after the size was taken\n");

  auto writer = ZipWriter::create(destination);
  ASSERT_TRUE(writer) << writer.error().text();
  ASSERT_TRUE(writer->addBytes("LIRE-MOI.txt", "Vrel Dariro — diagnostic\n"));
  ASSERT_TRUE(writer->addFile("events-0001.jsonl", (dir / "growing.jsonl").string(), 9));
  ASSERT_TRUE(writer->addFile("empty.txt", (dir / "growing.jsonl").string(), 0));
  ASSERT_TRUE(writer->finish());

  expectMode(destination, 0600);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);  // no temporary file left

  const auto reader = ZipReader::open(destination);
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_EQ(reader->entries().size(), 3u);
  EXPECT_EQ(reader->entries()[0].name, "LIRE-MOI.txt");
  EXPECT_EQ(readAll(*reader, reader->entries()[0]), "Vrel Dariro — diagnostic\n");
  EXPECT_EQ(readAll(*reader, reader->entries()[1]), "line one\n");
  EXPECT_EQ(readAll(*reader, reader->entries()[2]), "");
  for (const ZipEntry& e : reader->entries()) EXPECT_EQ(e.method, 8) << e.name;

  // Each central directory record: the earliest DOS time and date, no extra fields.
  std::ifstream in(destination, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  int records = 0;
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    ++records;
    EXPECT_EQ(le16(bytes, at + 12), 0);
    EXPECT_EQ(le16(bytes, at + 14), 0x21);
    EXPECT_EQ(le16(bytes, at + 30), 0) << "extra fields";
  }
  EXPECT_EQ(records, 3);
}

TEST(ZipWriter, AnExistingDestinationIsNeverTouched) {
  TempFolder folder;
  const std::string destination = folder.path() + "/taken.zip";
  std::ofstream(destination) << "someone else's";
  const auto writer = ZipWriter::create(destination);
  ASSERT_FALSE(writer);
  EXPECT_TRUE(writer.error().is(kExist));
  std::ifstream in(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
}

TEST(ZipWriter, AFailedOrAbandonedArchiveLeavesNothing) {
  TempFolder folder;
  const std::string destination = folder.path() + "/out.zip";
  {
    auto writer = ZipWriter::create(destination);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->addBytes("a.txt", "a"));
    EXPECT_TRUE(fs::exists(destination));
  }
  EXPECT_FALSE(fs::exists(destination));

  // A source that is gone when the archive is written.
  std::ofstream(folder.path() + "/source.txt") << "content";
  auto writer = ZipWriter::create(destination);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->addFile("long.txt", folder.path() + "/source.txt", 100));
  ASSERT_TRUE(writer->addFile("source.txt", folder.path() + "/source.txt", 7));
  fs::remove(folder.path() + "/source.txt");
  EXPECT_FALSE(writer->finish());
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(ZipWriter, AnOpenFileIsArchivedUpToItsLengthWhateverItsPathBecomes) {
  TempFolder folder;
  const fs::path dir(folder.path());
  const std::string destination = (dir / "out.zip").string();
  writeText(dir / "events.jsonl", "kept line\nlater line\n");
  writeText(dir / "short.txt", "abc");

  auto writer = ZipWriter::create(destination);
  ASSERT_TRUE(writer);
  auto events = openFile((dir / "events.jsonl").string());
  ASSERT_TRUE(events) << events.error().text();
  ASSERT_TRUE(writer->addFile("events.jsonl", std::move(*events), 10));
  // The path now names another file: the entry still holds the file that was opened.
  fs::rename(dir / "events.jsonl", dir / "moved.jsonl");
  writeText(dir / "events.jsonl", "another file's content");
  ASSERT_TRUE(writer->finish());

  const auto reader = ZipReader::open(destination);
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_EQ(reader->entries().size(), 1u);
  EXPECT_EQ(readAll(*reader, reader->entries()[0]), "kept line\n");

  // A file shorter than the length asked for is refused.
  const std::string second = (dir / "second.zip").string();
  {
    auto failing = ZipWriter::create(second);
    ASSERT_TRUE(failing);
    auto shortFile = openFile((dir / "short.txt").string());
    ASSERT_TRUE(shortFile) << shortFile.error().text();
    EXPECT_FALSE(failing->addFile("short.txt", std::move(*shortFile), 100));
  }
  EXPECT_FALSE(fs::exists(second));
}

TEST(ZipWriter, PathsAreUtf8WhateverTheSystemsCodePage) {
  TempFolder folder;
  // Letters of no single code page, which a narrow path would lose on Windows.
  const fs::path dir = utf8Path(folder.path()) / utf8Path("Zo\xC3\xAB \xCE\xA9 \xE4\xB8\xAD");
  fs::create_directory(dir);
  writeText(dir / utf8Path("source \xE4\xB8\xAD.txt"), "from a named file");
  const std::string destination = pathText(dir / utf8Path("archive \xCE\xA9.zip"));

  auto writer = ZipWriter::create(destination);
  ASSERT_TRUE(writer) << writer.error().text();
  ASSERT_TRUE(writer->addFile("named.txt", pathText(dir / utf8Path("source \xE4\xB8\xAD.txt")), 17));
  ASSERT_TRUE(writer->finish());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);  // the archive beside its source

  const auto reader = ZipReader::open(destination);
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_EQ(reader->entries().size(), 1u);
  EXPECT_EQ(readAll(*reader, reader->entries()[0]), "from a named file");
}

}  // namespace
}  // namespace vrel::zipcodec
