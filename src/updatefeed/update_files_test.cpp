#include "updatefeed/update_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFiles, ReadBoundedFileTakesRegularFilesWithinTheLimit) {
  TempFolder dir;
  const auto at = [&](const char* name) { return dir.path() + "/" + name; };
  writeText(at("ten"), "0123456789");
  writeText(at("empty"), "");
  fs::create_directory(at("folder"));
  struct Case {
    const char* name;
    std::string path;
    size_t limit;
    std::string want;
    std::string error;
  };
  std::vector<Case> cases = {
      {"within the limit", at("ten"), 11, "0123456789", ""},
      {"exactly the limit", at("ten"), 10, "0123456789", ""},
      {"over the limit", at("ten"), 9, "", kErrFileTypeOrSize},
      {"empty", at("empty"), 10, "", kErrFileTypeOrSize},
      {"folder", at("folder"), 10, "", kErrFileTypeOrSize},
  };
  if (!kWindowsBuild) {  // a link takes a privilege there that a user does not have
    fs::create_symlink(at("ten"), at("link"));
    cases.push_back({"link", at("link"), 10, "", kErrFileTypeOrSize});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readBoundedFile(c.path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, c.want);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
  const auto missing = readBoundedFile(at("absent"), 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));
}

TEST(UpdateFiles, WriteAtomicReplacesWholeAndLeavesNoTemporary) {
  TempFolder dir;
  const std::string target = dir.path() + "/update.zip";
  writeText(target, "old content that is longer");
  ASSERT_TRUE(writeAtomic(target, "new"));
  EXPECT_EQ(readText(target), "new");
  expectMode(target, 0600);

  // A folder in the way fails the rename; its ".vrel-write-" temporary goes too.
  fs::create_directory(dir.path() + "/busy");
  const auto blocked = writeAtomic(dir.path() + "/busy", "x");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text().find(".vrel-write-"), std::string::npos) << blocked.error().text();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy", "update.zip"}));
}

}  // namespace
}  // namespace vrel::updatefeed
