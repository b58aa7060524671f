#include "base/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing_env.h"
#include "base/testing_platform.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTemporaryFolder("vrel-folders-").value(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FoldersTest, PathFactsNeverFollowALink) {
  ASSERT_TRUE(createExclusive(at("ten"), "0123456789", 0600));
  ASSERT_TRUE(makeFolders(at("sub")));
  struct Case {
    const char* name;
    std::string path;
    PathKind kind;
    uint64_t size;
  };
  std::vector<Case> cases = {
      {"regular file", at("ten"), PathKind::kRegular, 10},
      {"folder", at("sub"), PathKind::kFolder, 0},
  };
  if (!kWindowsBuild) {  // a link takes a privilege there
    fs::create_symlink(at("ten"), at("link"));
    fs::create_symlink(at("sub"), at("folder-link"));
    cases.push_back({"link to a file", at("link"), PathKind::kLink, at("ten").size()});
    cases.push_back({"link to a folder", at("folder-link"), PathKind::kLink, at("sub").size()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facts = pathFacts(c.path);
    ASSERT_TRUE(facts) << facts.error().text();
    EXPECT_EQ(facts->kind, c.kind);
    if (c.kind != PathKind::kFolder) {
      EXPECT_EQ(facts->size, c.size);
    }
  }
  const auto missing = pathFacts(at("absent"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));
  EXPECT_EQ(missing.error().cleaned(), "lstat: No such file or directory");
  EXPECT_FALSE(pathFacts(std::string("a\0b", 3)));
}

TEST_F(FoldersTest, TargetFactsFollowLinks) {
  ASSERT_TRUE(createExclusive(at("ten"), "0123456789", 0600));
  ASSERT_TRUE(makeFolders(at("sub")));
  std::vector<std::pair<std::string, PathKind>> cases = {{at("ten"), PathKind::kRegular}, {at("sub"), PathKind::kFolder}};
  if (!kWindowsBuild) {  // a link takes a privilege there
    fs::create_symlink(at("ten"), at("link"));
    fs::create_symlink(at("sub"), at("folder-link"));
    fs::create_symlink(at("absent"), at("dangling"));
    cases.emplace_back(at("link"), PathKind::kRegular);
    cases.emplace_back(at("folder-link"), PathKind::kFolder);
  }
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path);
    const auto facts = targetFacts(path);
    ASSERT_TRUE(facts) << facts.error().text();
    EXPECT_EQ(facts->kind, kind);
    if (kind == PathKind::kRegular) {
      EXPECT_EQ(facts->size, 10u);
    }
  }
  for (const std::string& missing : {at("absent"), at("dangling")}) {
    if (kWindowsBuild && missing == at("dangling")) continue;
    const auto facts = targetFacts(missing);
    ASSERT_FALSE(facts);
    EXPECT_TRUE(facts.error().is(kNotExist));
    EXPECT_TRUE(facts.error().cleaned().starts_with("stat: ")) << facts.error().cleaned();
  }
}

TEST_F(FoldersTest, FolderNamesAreEveryEntryButTheDots) {
  EXPECT_EQ(folderNames(dir_.string()).value(), std::vector<std::string>{});
  ASSERT_TRUE(createExclusive(at("b.txt"), "", 0600));
  ASSERT_TRUE(createExclusive(at(".hidden"), "", 0600));
  ASSERT_TRUE(makeFolders(at("a/deeper")));
  auto names = folderNames(dir_.string()).value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b.txt"}));

  const auto missing = folderNames(at("absent"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));
  EXPECT_NE(missing.error().text().find(at("absent")), std::string::npos);
  EXPECT_FALSE(folderNames(at("b.txt")));
}

TEST_F(FoldersTest, OwnerPrivacyAndAge) {
  ASSERT_TRUE(makeFolders(at("private"), 0700));
  ASSERT_TRUE(createExclusive(at("file"), "x", 0600));
  EXPECT_EQ(ownedByThisUser(at("private")).value(), true);
  EXPECT_EQ(ownedByThisUser(at("file")).value(), true);
  EXPECT_EQ(privateFolderOfThisUser(at("private")).value(), true);
  EXPECT_EQ(privateFolderOfThisUser(at("file")).value(), false);
  EXPECT_TRUE(ownedByThisUser(at("absent")).error().is(kNotExist));
  EXPECT_TRUE(privateFolderOfThisUser(at("absent")).error().is(kNotExist));

  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const int64_t modified = pathFacts(at("file")).value().modified;
  EXPECT_LT(std::abs(modified - now), 3600) << modified << " against " << now;

  if (kWindowsBuild) return;  // access lives in ACLs there, not in modes
  fs::permissions(at("private"), fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(privateFolderOfThisUser(at("private")).value(), false);
  EXPECT_EQ(ownedByThisUser(at("private")).value(), true);
}

TEST_F(FoldersTest, AvailableDiskBytes) {
  const auto free = availableDiskBytes(dir_.string());
  ASSERT_TRUE(free) << free.error().text();
  EXPECT_GT(*free, 0u);
  EXPECT_TRUE(availableDiskBytes(at("absent")).error().is(kNotExist));
  EXPECT_FALSE(availableDiskBytes(std::string("a\0b", 3)));
}

TEST_F(FoldersTest, HomeFolderIsTheOneTheEnvironmentNames) {
  const char* variable = kWindowsBuild ? "USERPROFILE" : "HOME";
  {
    const ScopedEnv home(variable, (dir_ / "home").string().c_str());
    EXPECT_EQ(homeFolder(), (dir_ / "home").string());
  }
  // Without it, the system's own record of the user.
  const ScopedEnv home(variable, nullptr);
  EXPECT_FALSE(homeFolder().empty());
}

TEST(AbsolutePath, CleansWithoutTouchingTheDisk) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // Each build's own absolute form: the same cleaning, its own root and separator.
  const std::vector<Case> cases =
      kWindowsBuild ? std::vector<Case>{{"C:\\data\\Vrel Fernlink", "C:\\data\\Vrel Fernlink"},
                                        {"C:/data//x/../Vrel Fernlink/.", "C:\\data\\Vrel Fernlink"},
                                        {"C:\\data\\Vrel Fernlink\\", "C:\\data\\Vrel Fernlink"},
                                        {"C:\\..\\data", "C:\\data"},
                                        {"C:\\", "C:\\"}}
                    : std::vector<Case>{{"/data/Vrel Fernlink", "/data/Vrel Fernlink"},
                                        {"/data//x/../Vrel Fernlink/.", "/data/Vrel Fernlink"},
                                        {"/data/Vrel Fernlink/", "/data/Vrel Fernlink"},
                                        {"/../data", "/data"},
                                        {"/", "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(absolutePath(c.path).value(), c.expected);
  }
  const std::string cwd = absolutePath(fs::current_path().string()).value();
  EXPECT_EQ(absolutePath("").value(), cwd);
  EXPECT_EQ(absolutePath(".").value(), cwd);
  EXPECT_EQ(absolutePath("relative/dir/").value(), (fs::path(cwd) / "relative" / "dir").string());
  EXPECT_EQ(absolutePath("Mixed/Case").value(), (fs::path(cwd) / "Mixed" / "Case").string());
}

}  // namespace
}  // namespace vrel
