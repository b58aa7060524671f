#include "base/tree_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

class TreeFilesTest : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return (fs::path(dir_.path()) / relative).string(); }
  void file(const std::string& relative, std::string_view data) {
    ASSERT_TRUE(createExclusive(at(relative), data, 0600));
  }

  TempFolder dir_;
};

std::string readAll(int fd) {
  std::string content;
  const std::string path = "file";
  FdReader reader(fd, path);
  char buffer[64];
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) {
      EXPECT_TRUE(n.error().is(kEndOfStream)) << n.error().text();
      return content;
    }
    content.append(buffer, *n);
  }
}

TEST_F(TreeFilesTest, WalksDownAndReadsWhatItFinds) {
  ASSERT_TRUE(makeFolders(at("a/b")));
  file("a/b/seven", "7777777");
  file("a/one", "1");
  auto top = OpenFolder::open(dir_.path(), false);
  ASSERT_TRUE(top) << top.error().text();
  auto a = top->folder("a");
  ASSERT_TRUE(a) << a.error().text();
  auto names = a->names();
  ASSERT_TRUE(names) << names.error().text();
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"b", "one"}));

  auto b = a->folder("b");
  ASSERT_TRUE(b) << b.error().text();
  auto listed = b->entryIdentity("seven");
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(listed->kind, PathKind::kRegular);
  EXPECT_EQ(listed->size, 7u);
  EXPECT_EQ(a->entryIdentity("b").value().kind, PathKind::kFolder);

  auto fd = b->openForReading("seven");
  ASSERT_TRUE(fd) << fd.error().text();
  auto opened = identityOf(fd->get());
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->sameFile(*listed));
  EXPECT_EQ(opened->modified, listed->modified);
  EXPECT_FALSE(opened->sameFile(a->entryIdentity("one").value()));
  EXPECT_EQ(readAll(fd->get()), "7777777");
}

TEST_F(TreeFilesTest, RefusesWhatIsNoFolderOrIsGone) {
  file("plain", "x");
  auto top = OpenFolder::open(dir_.path(), false);
  ASSERT_TRUE(top);
  auto notFolder = top->folder("plain");
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error().sysErrno(), ENOTDIR);
  EXPECT_EQ(OpenFolder::open(at("plain"), true).error().sysErrno(), ENOTDIR);

  EXPECT_TRUE(top->folder("absent").error().is(kNotExist));
  EXPECT_TRUE(top->entryIdentity("absent").error().is(kNotExist));
  EXPECT_TRUE(top->openForReading("absent").error().is(kNotExist));
  EXPECT_FALSE(top->folder(std::string("a\0b", 3)));
}

TEST_F(TreeFilesTest, NeverGoesThroughALinkBelowTheStart) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have");
  ASSERT_TRUE(makeFolders(at("real")));
  file("real/secret", "s");
  fs::create_directory_symlink(at("real"), at("folder-link"));
  fs::create_symlink(at("real/secret"), at("file-link"));

  auto top = OpenFolder::open(dir_.path(), false);
  ASSERT_TRUE(top);
  const auto refusedAsFolder = [](const Result<OpenFolder>& opened) {
    return !opened && (opened.error().sysErrno() == ELOOP || opened.error().sysErrno() == ENOTDIR);
  };
  EXPECT_TRUE(refusedAsFolder(top->folder("folder-link")));
  EXPECT_EQ(top->openForReading("file-link").error().sysErrno(), ELOOP);
  EXPECT_EQ(top->entryIdentity("file-link").value().kind, PathKind::kLink);
  // The start itself is followed only when asked.
  EXPECT_TRUE(refusedAsFolder(OpenFolder::open(at("folder-link"), false)));
  auto followed = OpenFolder::open(at("folder-link"), true);
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->names().value(), std::vector<std::string>{"secret"});
}

}  // namespace
}  // namespace vrel
