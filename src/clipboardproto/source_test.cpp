#include "clipboardproto/source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_platform.h"
#include "base/testing_special_files.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "clipboardproto/channel_testing.h"
#include "clipboardproto/manifest_rules.h"

namespace vrel::clipboardproto {
namespace {

namespace fs = std::filesystem;
using testing::errorText;

const std::string kOrigin = "0123456789abcdef0123456789abcdef";

void writeFile(const std::string& path, size_t size) {
  fs::create_directories(utf8Path(path).parent_path());
  std::ofstream(utf8Path(path)) << std::string(size, 'x');
}

Result<Source> build(const std::vector<std::string>& paths, std::int64_t maximum = 0, std::string_view kind = "files") {
  return BuildSource(Context::background(), kOrigin, 7, kind, paths, maximum);
}

TEST(ClipboardSource, WalksEachFolderBeforeItsContentsInNameOrder) {
  TempFolder tmp;
  const std::string docs = tmp.path() + "/Docs";
  writeFile(docs + "/b.txt", 3);
  writeFile(docs + "/A.txt", 2);
  writeFile(docs + "/a/z", 0);
  fs::create_directories(docs + "/a/empty");
  writeFile(tmp.path() + "/top.bin", 5);

  auto source = build({docs + "/", tmp.path() + "/./top.bin"});
  ASSERT_TRUE(source) << source.error().text();
  const Manifest want{.Origin = kOrigin,
                      .Revision = 7,
                      .Kind = "files",
                      .Entries = {{.Path = "Docs", .Directory = true},
                                  {.Path = "Docs/A.txt", .Size = 2},
                                  {.Path = "Docs/a", .Directory = true},
                                  {.Path = "Docs/a/empty", .Directory = true},
                                  {.Path = "Docs/a/z", .Size = 0},
                                  {.Path = "Docs/b.txt", .Size = 3},
                                  {.Path = "top.bin", .Size = 5}},
                      .Roots = {"Docs", "top.bin"},
                      .Total = 10};
  EXPECT_EQ(source->Manifest, want);
  // Each root is made absolute in the system's own spelling (its separator on Windows); what
  // lies inside is named below it.
  const std::string root = fs::path(docs).lexically_normal().string();
  const std::string top = (fs::path(tmp.path()) / "top.bin").lexically_normal().string();
  EXPECT_EQ(source->Paths, (std::vector<std::string>{root, pathInFolder(root, "A.txt"), pathInFolder(root, "a"),
                                                     pathInFolder(root, "a/empty"), pathInFolder(root, "a/z"),
                                                     pathInFolder(root, "b.txt"), top}));
}

TEST(ClipboardSource, RootsThatRepeatATakenNameAreNumbered) {
  TempFolder tmp;
  const std::string t = tmp.path();
  for (const char* p :
       {"/1/a.txt", "/2/a.txt", "/3/A.txt", "/4/a.txt", "/5/archive.tar.gz", "/6/archive.tar.gz", "/7/a (2).txt",
        "/12/σ.txt", "/13/ς.txt", "/14/ı.txt", "/15/i.txt"}) {
    writeFile(t + p, 1);
  }
  fs::create_directories(t + "/8/Docs");
  fs::create_directories(t + "/9/docs.d");
  fs::create_directories(t + "/10/Docs");
  fs::create_directories(t + "/11/docs.d");

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases = {
      {"same name twice", {t + "/1/a.txt", t + "/2/a.txt"}, {"a.txt", "a (2).txt"}},
      {"same name in another case", {t + "/3/A.txt", t + "/1/a.txt"}, {"A.txt", "a (2).txt"}},
      {"sigma and final sigma", {t + "/12/σ.txt", t + "/13/ς.txt"}, {"σ.txt", "ς (2).txt"}},
      {"dotless i is another letter", {t + "/14/ı.txt", t + "/15/i.txt"}, {"ı.txt", "i.txt"}},
      {"three times", {t + "/1/a.txt", t + "/2/a.txt", t + "/4/a.txt"}, {"a.txt", "a (2).txt", "a (3).txt"}},
      {"a numbered name already taken",
       {t + "/1/a.txt", t + "/7/a (2).txt", t + "/2/a.txt"},
       {"a.txt", "a (2).txt", "a (3).txt"}},
      {"the extension is the last dot's",
       {t + "/5/archive.tar.gz", t + "/6/archive.tar.gz"},
       {"archive.tar.gz", "archive.tar (2).gz"}},
      {"folders have no extension",
       {t + "/8/Docs", t + "/10/Docs", t + "/9/docs.d", t + "/11/docs.d"},
       {"Docs", "Docs (2)", "docs.d", "docs.d (2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = build(c.paths);
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ(source->Manifest.Roots, c.roots);
  }
}

TEST(ClipboardSource, RefusesLinksSpecialFilesAndUnportableNames) {
  SKIP_ON_WINDOWS("no named pipes, no links without a privilege, and no names the system refuses");
  TempFolder tmp;
  const std::string t = tmp.path();
  writeFile(t + "/real.txt", 1);
  fs::create_symlink(t + "/real.txt", t + "/link.txt");
  writeFile(t + "/withlink/a.txt", 1);
  fs::create_symlink(t + "/real.txt", t + "/withlink/b.txt");
  fs::create_directories(t + "/withpipe");
  ASSERT_TRUE(makeNamedPipe(t + "/withpipe/pipe"));
  writeFile(t + "/con.txt", 1);
  writeFile(t + "/name.", 1);
  writeFile(t + "/withbad/a:b", 1);
  fs::create_directories(t + "/empty");

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a link given", {t + "/link.txt"}, "cannot copy symlink or unavailable file"},
      {"a missing file", {t + "/missing"}, "cannot copy symlink or unavailable file"},
      {"a link inside a folder", {t + "/withlink"}, "les liens symboliques ne sont pas transférés"},
      {"a pipe inside a folder",
       {t + "/withpipe"},
       "seuls les fichiers ordinaires et dossiers peuvent être transférés"},
      {"a reserved root name", {t + "/con.txt"}, "nom de fichier incompatible avec Mac/Windows"},
      {"a root name ending in a dot", {t + "/name."}, "nom de fichier incompatible avec Mac/Windows"},
      {"an unportable name inside a folder", {t + "/withbad"}, "unsafe or duplicate clipboard path"},
      {"an image that is a folder", {t + "/empty"}, "clipboard image exceeds 128 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(build(c.paths, 0, c.name.starts_with("an image") ? "image" : "files")), c.error);
  }
}

TEST(ClipboardSource, StopsAtTheByteLimit) {
  TempFolder tmp;
  writeFile(tmp.path() + "/a", 6);
  writeFile(tmp.path() + "/b", 4);
  EXPECT_TRUE(build({tmp.path() + "/a", tmp.path() + "/b"}, 10));
  EXPECT_EQ(errorText(build({tmp.path() + "/a", tmp.path() + "/b"}, 9)),
            "le presse-papiers dépasse la limite de transfert");
}

TEST(ClipboardSource, StopsPastTenThousandItems) {
  TempFolder tmp;
  const std::string folder = tmp.path() + "/many";
  fs::create_directories(folder);
  for (size_t i = 0; i < MaxEntries - 1; ++i) writeFile(fmt::format("{}/{:05}", folder, i), 0);
  auto source = build({folder});
  ASSERT_TRUE(source) << source.error().text();
  EXPECT_EQ(source->Manifest.Entries.size(), MaxEntries);

  writeFile(folder + "/last", 0);
  EXPECT_EQ(errorText(build({folder})), "plus de 10 000 éléments dans le presse-papiers");
}

TEST(ClipboardSource, EndsWithItsContext) {
  TempFolder tmp;
  writeFile(tmp.path() + "/a", 1);
  CancelSource cancel(Context::background());
  cancel.cancel();
  auto source = BuildSource(cancel.context(), kOrigin, 7, "files", {tmp.path() + "/a"}, 0);
  ASSERT_FALSE(source);
  EXPECT_TRUE(source.error().is(kCancelled));
}

}  // namespace
}  // namespace vrel::clipboardproto
