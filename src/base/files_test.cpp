#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/testing_env.h"
#include "base/testing_platform.h"
#include "base/testing_special_files.h"
#include "base/utf8_path.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTemporaryFolder("vrel-files-").value(); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(FilesTest, ReplaceFileWritesPrivatelyAndLeavesNoTemporary) {
  std::string target = at("state.json");
  ASSERT_TRUE(createExclusive(target, "old", 0644));
  ASSERT_TRUE(replaceFile(target, std::string("new\0bytes", 9)));
  EXPECT_EQ(slurp(target), std::string("new\0bytes", 9));
  expectMode(target, 0600);
  EXPECT_EQ(entries(), 1u);

  ASSERT_TRUE(replaceFile(target, ""));
  EXPECT_EQ(slurp(target), "");
}

TEST_F(FilesTest, ReplaceFileNamesItsTemporaryAsAsked) {
  // A folder in the way keeps the temporary file until the failed rename; the error names it.
  fs::create_directory(at("busy"));
  auto overFolder = replaceFile(at("busy"), "x", ".vrel-write-");
  ASSERT_FALSE(overFolder);
  EXPECT_NE(overFolder.error().text().find(at(".vrel-write-")), std::string::npos) << overFolder.error().text();
  EXPECT_EQ(entries(), 1u);

  ASSERT_TRUE(replaceFile(at("archive.zip"), "zip", ".vrel-write-"));
  EXPECT_EQ(slurp(at("archive.zip")), "zip");
  expectMode(at("archive.zip"), 0600);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FilesTest, ReplaceFileReplacesALinkNotItsTarget) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have");
  std::string elsewhere = at("elsewhere");
  ASSERT_TRUE(createExclusive(elsewhere, "keep", 0600));
  fs::create_symlink(elsewhere, at("key"));
  ASSERT_TRUE(replaceFile(at("key"), "fresh"));
  EXPECT_EQ(slurp(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(at("key")));
  EXPECT_EQ(slurp(at("key")), "fresh");
}

TEST_F(FilesTest, ReplaceFileFailuresKeepTheOldStateAndHideThePath) {
  auto missingFolder = replaceFile(at("absent/state.json"), "x");
  ASSERT_FALSE(missingFolder);
  EXPECT_TRUE(missingFolder.error().is(kNotExist));
  EXPECT_EQ(missingFolder.error().cleaned().find(dir_.string()), std::string::npos) << missingFolder.error().cleaned();

  // A folder in the way makes the rename fail after the temporary file was written.
  fs::create_directory(at("busy"));
  auto overFolder = replaceFile(at("busy"), "x");
  ASSERT_FALSE(overFolder);
  EXPECT_EQ(overFolder.error().cleaned().rfind("rename: ", 0), 0u) << overFolder.error().cleaned();
  EXPECT_NE(overFolder.error().text().find(at("busy")), std::string::npos);
  EXPECT_TRUE(fs::is_directory(at("busy")));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, ReplaceThroughAFixedNameTakesOverALeftoverAndNamesTheFailedStep) {
  const ReplaceSteps steps{.write = "write temporary", .protect = "restrict", .commit = "commit"};
  // A killed save's leftover of that name, readable by others, is truncated and made private.
  ASSERT_TRUE(createExclusive(at("state.json.tmp"), "a much longer half-written text", 0644));
  ASSERT_TRUE(replaceFileThrough(at("state.json"), at("state.json.tmp"), "{}\n", steps));
  EXPECT_EQ(slurp(at("state.json")), "{}\n");
  expectMode(at("state.json"), 0600);
  EXPECT_EQ(entries(), 1u);

  // The temporary name taken by a folder: nothing written, nothing of ours removed.
  fs::create_directory(at("state.json.tmp"));
  auto blocked = replaceFileThrough(at("state.json"), at("state.json.tmp"), "[]", steps);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("write temporary: ")) << blocked.error().text();
  EXPECT_EQ(slurp(at("state.json")), "{}\n");
  fs::remove(at("state.json.tmp"));

  // A folder where the target goes: the rename fails and the temporary file goes with it.
  fs::create_directory(at("busy"));
  auto overFolder = replaceFileThrough(at("busy"), at("busy.tmp"), "x", steps);
  ASSERT_FALSE(overFolder);
  EXPECT_TRUE(overFolder.error().text().starts_with("commit: rename ")) << overFolder.error().text();
  EXPECT_FALSE(fs::exists(at("busy.tmp")));
}

TEST_F(FilesTest, UniqueFilesGetNamesOfTheirOwn) {
  const auto first = createUniqueFile(dir_.string(), "image-", ".png", "png bytes");
  const auto second = createUniqueFile(dir_.string(), "image-", ".png", "");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  const std::string name = fs::path(*first).filename().string();
  EXPECT_TRUE(name.starts_with("image-") && name.ends_with(".png") && name.size() == 16) << name;
  EXPECT_EQ(slurp(*first), "png bytes");
  expectMode(*first, 0600);
  EXPECT_TRUE(createUniqueFile(at("absent"), "image-", ".png", "x").error().is(kNotExist));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FilesTest, LinkFileGivesASecondNameThatOutlivesAReplacement) {
  ASSERT_TRUE(replaceFile(at("identity.json"), "old"));
  ASSERT_TRUE(linkFile(at("identity.json"), at("identity.json.previous")));
  ASSERT_TRUE(replaceFile(at("identity.json"), "new"));
  EXPECT_EQ(slurp(at("identity.json.previous")), "old");
  EXPECT_EQ(slurp(at("identity.json")), "new");

  auto taken = linkFile(at("identity.json"), at("identity.json.previous"));
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is(kExist));
  EXPECT_TRUE(linkFile(at("absent"), at("other")).error().is(kNotExist));
}

TEST_F(FilesTest, LeftoversOfAKilledSaveGoAndNothingElse) {
  ASSERT_TRUE(replaceFile(at("screen-profiles.json"), "[]"));
  for (const char* name : {".screen-profiles.json.tmp-a1B2c3", ".screen-profiles.json.tmp-ZZZZZZ", "state.json.tmp"}) {
    ASSERT_TRUE(createExclusive(at(name), "half", 0600));
  }
  // Not our temporaries: other files, other lengths and characters, and what is no regular file.
  std::vector<std::string> kept = {"screen-profiles.json",
                                         ".screen-profiles.json.tmp-abc",
                                         ".screen-profiles.json.tmp-abcdefg",
                                         ".screen-profiles.json.tmp-ab.def",
                                         ".other.json.tmp-a1B2c3",
                                         "screen-profiles.json.tmp-a1B2c3",
                                         ".screen-profiles.json.tmp-folder",
                                         ".screen-profiles.json.tmp-linked",
                                         "target"};
  for (const std::string& name : kept) {
    if (name.ends_with("folder")) {
      fs::create_directory(at(name));
    } else if (name.ends_with("linked") && !kWindowsBuild) {  // links take a privilege there
      fs::create_symlink(at("target"), at(name));
    } else if (!fs::exists(at(name))) {
      ASSERT_TRUE(createExclusive(at(name), "keep", 0600));
    }
  }

  if (kWindowsBuild) std::erase(kept, ".screen-profiles.json.tmp-linked");
  removeReplaceLeftovers(at("screen-profiles.json"));
  removeLeftoverTemporary(at("state.json.tmp"));
  removeLeftoverTemporary(at(".screen-profiles.json.tmp-folder"));

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(slurp(at("screen-profiles.json")), "[]");

  removeReplaceLeftovers(at("absent/state.json"));  // no folder: nothing to do
}

TEST_F(FilesTest, CreateExclusiveRefusesAnythingInTheWay) {
  std::string marker = at("first-run-started");
  ASSERT_TRUE(createExclusive(marker, "1", 0600));
  expectMode(marker, 0600);
  EXPECT_EQ(slurp(marker), "1");

  auto again = createExclusive(marker, "2", 0600);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(kExist));
  EXPECT_EQ(again.error().cleaned(), "create: File exists");
  EXPECT_EQ(slurp(marker), "1");

  if (kWindowsBuild) return;  // a link takes a privilege there
  fs::create_symlink(at("nowhere"), at("dangling"));
  EXPECT_TRUE(createExclusive(at("dangling"), "x", 0600).error().is(kExist));
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_F(FilesTest, MakeFoldersCreatesMissingParentsWithTheMode) {
  std::string deep = at("a/b/c");
  ASSERT_TRUE(makeFolders(deep));
  expectMode(at("a"), 0700);
  expectMode(deep, 0700);
  EXPECT_TRUE(makeFolders(deep + "/"));
  EXPECT_TRUE(makeFolders(at("a/b/d"), 0755));
  expectMode(at("a/b/d"), 0755);

  ASSERT_TRUE(createExclusive(at("file"), "", 0600));
  auto blocked = makeFolders(at("file/sub"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().sysErrno(), ENOTDIR);
  EXPECT_EQ(blocked.error().cleaned(), "mkdir: Not a directory");
}

TEST_F(FilesTest, ReadFileBounded) {
  ASSERT_TRUE(createExclusive(at("ten"), "0123456789", 0600));
  fs::create_directory(at("folder"));

  struct Case {
    const char* name;
    std::string path;
    size_t bound;
    std::string want;     // content when the read succeeds
    std::string cleaned;  // cleaned error text otherwise
  };
  std::vector<Case> cases = {
      {"within the bound", at("ten"), 64, "0123456789", ""},
      {"exactly the bound", at("ten"), 10, "0123456789", ""},
      {"one over the bound", at("ten"), 9, "", "read: file is larger than 9 bytes"},
      {"folder refused", at("folder"), 64, "", "open: not a regular file"},
      {"missing", at("absent"), 64, "", "open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readFileBounded(c.path, c.bound);
    if (c.cleaned.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().cleaned(), c.cleaned);
      EXPECT_NE(got.error().text().find(c.path), std::string::npos) << got.error().text();
    }
  }
  EXPECT_TRUE(readFileBounded(at("absent"), 1).error().is(kNotExist));
  EXPECT_TRUE(readFileBounded(at("ten"), 9).error().is(kFileTooLarge));
}

TEST_F(FilesTest, ReadFileBoundedRefusesLinksAndNamedPipes) {
  SKIP_ON_WINDOWS("a link takes a privilege there, and named pipes live outside the file system");
  ASSERT_TRUE(createExclusive(at("ten"), "0123456789", 0600));
  fs::create_symlink(at("ten"), at("link"));
  ASSERT_TRUE(makeNamedPipe(at("fifo")));
  for (const auto& [name, path, cleaned] :
       {std::tuple{"link not followed", at("link"), "open: refusing to follow a symbolic link"},
        std::tuple{"named pipe refused without blocking", at("fifo"), "open: not a regular file"}}) {
    SCOPED_TRACE(name);
    auto got = readFileBounded(path, 64);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().cleaned(), cleaned);
    EXPECT_NE(got.error().text().find(path), std::string::npos) << got.error().text();
  }
}

TEST_F(FilesTest, ReadFileBoundedStopsAtTheBoundForFilesWithoutASize) {
  SKIP_ON_WINDOWS("no file system of files without a size, as /proc is");
  // Files under /proc report size 0 and still have content; the bound holds for them too.
  auto small = readFileBounded("/proc/self/status", 1 << 20);
  ASSERT_TRUE(small) << small.error().text();
  EXPECT_NE(small->find("Pid:"), std::string::npos);
  auto bounded = readFileBounded("/proc/self/status", 16);
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().cleaned(), "read: file is larger than 16 bytes");
}

TEST_F(FilesTest, RemoveFile) {
  ASSERT_TRUE(createExclusive(at("x"), "", 0600));
  ASSERT_TRUE(removeFile(at("x")));
  EXPECT_FALSE(fs::exists(at("x")));
  EXPECT_TRUE(removeFile(at("x")).error().is(kNotExist));
}

TEST_F(FilesTest, RenameNoReplaceNeverTakesATakenName) {
  ASSERT_TRUE(createExclusive(at("from"), "new", 0600));
  ASSERT_TRUE(createExclusive(at("taken"), "old", 0600));
  ASSERT_TRUE(makeFolder(at("empty")));
  ASSERT_TRUE(makeFolder(at("tree")));
  ASSERT_TRUE(createExclusive(at("tree/leaf"), "l", 0600));

  for (const char* target : {"taken", "empty"}) {
    SCOPED_TRACE(target);
    auto refused = renameNoReplace(at("from"), at(target));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(kExist)) << refused.error().text();
  }
  EXPECT_TRUE(renameNoReplace(at("tree"), at("empty")).error().is(kExist));
  EXPECT_EQ(slurp(at("from")), "new");
  EXPECT_EQ(slurp(at("taken")), "old");
  EXPECT_TRUE(fs::is_empty(at("empty")));

  ASSERT_TRUE(renameNoReplace(at("from"), at("free")));
  ASSERT_TRUE(renameNoReplace(at("tree"), at("moved")));
  EXPECT_EQ(slurp(at("free")), "new");
  EXPECT_EQ(slurp(at("moved/leaf")), "l");
  EXPECT_FALSE(fs::exists(at("from")));
  EXPECT_TRUE(renameNoReplace(at("from"), at("again")).error().is(kNotExist));
}

TEST_F(FilesTest, OpenedForWritingNewAppendedOrEmptied) {
  ASSERT_TRUE(createExclusive(at("log"), "one\n", 0600));
  {
    auto appended = openForAppend(at("log"));
    ASSERT_TRUE(appended) << appended.error().text();
    ASSERT_TRUE(writeAll(appended->get(), at("log"), "two\n"));
    ASSERT_TRUE(flushFile(appended->get(), at("log")));
    ASSERT_TRUE(closeFile(*appended, at("log")));
  }
  EXPECT_EQ(slurp(at("log")), "one\ntwo\n");
  {
    auto emptied = openEmptied(at("log"));
    ASSERT_TRUE(emptied) << emptied.error().text();
    ASSERT_TRUE(writeAll(emptied->get(), at("log"), "three"));
  }
  EXPECT_EQ(slurp(at("log")), "three");
  EXPECT_TRUE(createNewFile(at("log")).error().is(kExist));
  for (const char* missing : {"made-new", "made-appended", "made-emptied"}) {
    SCOPED_TRACE(missing);
    auto made = std::string(missing) == "made-new"        ? createNewFile(at(missing))
                : std::string(missing) == "made-appended" ? openForAppend(at(missing))
                                                          : openEmptied(at(missing));
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(writeAll(made->get(), at(missing), "x"));
    made->reset();
    EXPECT_EQ(slurp(at(missing)), "x");
    expectMode(at(missing), 0600);
  }

  if (kWindowsBuild) return;  // a link takes a privilege there
  fs::create_symlink(at("log"), at("link"));
  EXPECT_FALSE(openEmptied(at("link")));
  EXPECT_TRUE(createNewFile(at("link")).error().is(kExist));
  EXPECT_EQ(slurp(at("log")), "three");
}

TEST_F(FilesTest, UpdatedInPlaceAtAnOffset) {
  const auto bytes = [](std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); };
  EXPECT_TRUE(openForUpdate(at("record"), false).error().is(kNotExist));
  auto record = openForUpdate(at("record"), true);
  ASSERT_TRUE(record) << record.error().text();
  expectMode(at("record"), 0600);
  ASSERT_TRUE(writeAt(record->get(), at("record"), bytes("0123456789"), 0));
  ASSERT_TRUE(writeAt(record->get(), at("record"), bytes("ab"), 4));
  ASSERT_TRUE(writeAt(record->get(), at("record"), bytes("yz"), 12));  // past the end: a gap of zeros

  std::array<std::byte, 8> read{};
  auto count = readAt(record->get(), at("record"), read, 2);
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data()), *count), "23ab6789");
  count = readAt(record->get(), at("record"), read, 10);  // the file ends before the buffer
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data()), *count), std::string("\0\0yz", 4));
  EXPECT_EQ(*readAt(record->get(), at("record"), read, 100), 0u);
  record->reset();
  EXPECT_EQ(slurp(at("record")), std::string("0123ab6789\0\0yz", 14));

  // Opened again, the content stays.
  auto again = openForUpdate(at("record"), true);
  ASSERT_TRUE(again);
  EXPECT_EQ(*readAt(again->get(), at("record"), read, 0), read.size());

  if (kWindowsBuild) return;  // a link takes a privilege there
  fs::create_symlink(at("record"), at("link"));
  EXPECT_FALSE(openForUpdate(at("link"), true));
  EXPECT_FALSE(openForUpdate(at("link"), false));
}

TEST_F(FilesTest, OpenRegularFileRefusesLinksAndOtherKinds) {
  ASSERT_TRUE(createExclusive(at("ten"), "0123456789", 0600));
  ASSERT_TRUE(makeFolder(at("folder")));
  auto opened = openRegularFile(at("ten"));
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->size, 10u);
  EXPECT_TRUE(openRegularFile(at("folder")).error().is(kNotRegularFile));
  EXPECT_TRUE(makeFolder(at("folder")).error().is(kExist));
  ASSERT_TRUE(removeFolder(at("folder")));
  EXPECT_FALSE(fs::exists(at("folder")));
  if (kWindowsBuild) return;  // a link takes a privilege there
  fs::create_symlink(at("ten"), at("link"));
  EXPECT_TRUE(openRegularFile(at("link")).error().is(kLinkRefused));
  EXPECT_TRUE(openFile(at("link")));
}

TEST_F(FilesTest, MakeTemporaryFolder) {
  const std::string a = makeTemporaryFolder("vrel-clipboard-", dir_.string()).value();
  const std::string b = makeTemporaryFolder("vrel-clipboard-", dir_.string()).value();
  EXPECT_NE(a, b);
  for (const std::string& folder : {a, b}) {
    const std::string name = fs::path(folder).filename().string();
    EXPECT_TRUE(name.starts_with("vrel-clipboard-")) << name;
    EXPECT_EQ(name.size(), std::string("vrel-clipboard-").size() + 6);
    expectMode(folder, 0700);
    EXPECT_TRUE(fs::is_directory(folder));
  }
  const auto missing = makeTemporaryFolder("x-", at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));
}

TEST_F(FilesTest, Utf8PathsNameTheFilesThatBaseNames) {
  // Letters that no single code page holds.
  const std::string name = "Ωμέγα-中文-ü";
  const std::string path = pathText(dir_) + "/" + name;
  ASSERT_TRUE(replaceFile(path, "un"));
  EXPECT_TRUE(fs::is_regular_file(utf8Path(path)));
  EXPECT_EQ(pathText(utf8Path(path).filename()), name);
  EXPECT_EQ(pathText(fs::directory_iterator(dir_)->path().filename()), name);
  std::ofstream(utf8Path(path + ".2"), std::ios::binary) << "deux";
  auto read = readFileBounded(path + ".2", 16);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, "deux");
}

TEST_F(FilesTest, FoldersOfSuchNamesHoldWhatBaseMakesInThem) {
  const std::string folder = pathInFolder(pathText(dir_), "Résumé – été 😀");
  ASSERT_TRUE(makeFolders(pathInFolder(folder, "sous-dossier")));
  EXPECT_TRUE(fs::is_directory(utf8Path(folder) / "sous-dossier"));

  // In the system's folder for temporary files, as the system names it.
  ScopedEnv temporary(kTemporaryFolderVariable, folder.c_str());
  auto made = makeTemporaryFolder("vrel-");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_TRUE(fs::equivalent(utf8Path(*made).parent_path(), utf8Path(folder))) << *made;
  auto file = createUniqueFile(*made, "été-", ".txt", "trois");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(pathText(utf8Path(*file).filename()).starts_with("été-")) << *file;
  auto read = readFileBounded(*file, 16);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, "trois");
}

}  // namespace
}  // namespace vrel
