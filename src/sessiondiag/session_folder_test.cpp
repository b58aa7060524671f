#include "sessiondiag/session_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "sessiondiag/texts.h"

namespace vrel::sessiondiag {
namespace {

namespace fs = std::filesystem;

void sparseFile(const fs::path& path, int64_t size) {
  std::ofstream(path).close();
  fs::resize_file(path, static_cast<uintmax_t>(size));
}

TEST(TreeExceeds, AddsUpEveryFileAllFoldersDeepWithoutFollowingLinks) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have, and files there are not sparse");
  TempFolder folder;
  const fs::path root = fs::path(folder.path()) / "Diagnostics";
  const fs::path outside = fs::path(folder.path()) / "elsewhere";
  fs::create_directories(root / "a" / "b");
  fs::create_directories(outside);
  sparseFile(root / "one.jsonl", 1LL << 30);
  sparseFile(root / "a" / "b" / "two.jsonl", (1LL << 30) - 100);
  sparseFile(outside / "big.bin", 3LL << 30);
  // Links to a large file, to a folder holding one, and back to the root itself.
  fs::create_symlink(outside / "big.bin", root / "a" / "file-link");
  fs::create_symlink(outside, root / "a" / "folder-link");
  fs::create_symlink(root, root / "a" / "b" / "loop");
  const int64_t links = static_cast<int64_t>((outside / "big.bin").string().size() + outside.string().size() +
                                             root.string().size());

  const int64_t total = (2LL << 30) - 100 + links;
  auto exceeds = treeExceeds(root.string(), total);
  ASSERT_TRUE(exceeds) << exceeds.error().text();
  EXPECT_FALSE(*exceeds) << "exactly the limit is accepted";
  exceeds = treeExceeds(root.string(), total - 1);
  ASSERT_TRUE(exceeds);
  EXPECT_TRUE(*exceeds);

  // The root itself may be reached through a link.
  fs::create_symlink(root, fs::path(folder.path()) / "root-link");
  exceeds = treeExceeds((fs::path(folder.path()) / "root-link").string(), total);
  ASSERT_TRUE(exceeds) << exceeds.error().text();
  EXPECT_FALSE(*exceeds);

  EXPECT_FALSE(treeExceeds((fs::path(folder.path()) / "missing").string(), 1));
}

TEST(CreateSessionFolder, NamedByTheUtcStartWithAPrivateFirstSegment) {
  TempFolder folder;
  const WallTime started = WallTime{} + std::chrono::seconds(1'797'186'000) + 999ms;  // 2026-12-13T18:20:00.999Z
  auto first = createSessionFolder(folder.path(), started);
  ASSERT_TRUE(first) << first.error().text();
  auto second = createSessionFolder(folder.path(), started);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_NE(first->dir, second->dir);

  const std::string name = fs::path(first->dir).filename().string();
  EXPECT_EQ(name.substr(0, 17), "20261213T182000Z-");
  EXPECT_GT(name.size(), 17u);
  EXPECT_EQ(name.find_first_not_of("0123456789", 17), std::string::npos) << name;
  EXPECT_EQ(fs::path(first->dir).parent_path(), fs::path(folder.path()));

  expectMode(first->dir, 0700);
  const fs::path segment = fs::path(first->dir) / kFirstSegmentName;
  expectMode(segment, 0600);
  EXPECT_EQ(fs::file_size(segment), 0u);
  EXPECT_TRUE(first->firstSegment.valid());
}

TEST(Latest, TheGreatestNameAmongFoldersHoldingAFirstSegment) {
  TempFolder folder;
  const fs::path root(folder.path());
  EXPECT_EQ(Latest(root.string()), "");
  EXPECT_EQ(Latest((root / "missing").string()), "");

  auto session = [&](const std::string& name, const char* file) {
    fs::create_directories(root / name);
    if (file != nullptr) std::ofstream(root / name / file).close();
  };
  session("20261213T182000Z-5", kFirstSegmentName);
  session("20261213T090000Z-77", kFirstSegmentName);
  EXPECT_EQ(Latest(root.string()), (root / "20261213T182000Z-5").string());

  session("20261214T000000Z-1", nullptr);                     // nothing recorded
  session("20261214T000001Z-1", "events-0002.jsonl");         // no first segment
  std::ofstream(root / "20261215T000000Z-1").close();        // a file, not a folder
  EXPECT_EQ(Latest(root.string()), (root / "20261213T182000Z-5").string());

  session("20261213T182000Z-9", kFirstSegmentName);
  EXPECT_EQ(Latest(root.string()), (root / "20261213T182000Z-9").string());
}

TEST(Latest, ALinkToASessionFolderIsNoneOfThem) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have");
  TempFolder folder;
  const fs::path root(folder.path());
  fs::create_directories(root / "20261213T182000Z-5");
  std::ofstream(root / "20261213T182000Z-5" / kFirstSegmentName).close();
  fs::create_symlink(root / "20261213T182000Z-5", root / "20261216T000000Z-1");
  EXPECT_EQ(Latest(root.string()), (root / "20261213T182000Z-5").string());
}

}  // namespace
}  // namespace vrel::sessiondiag
