#include "clipboardformats/bundle_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing_env.h"
#include "base/testing_platform.h"
#include "base/testing_special_files.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"

namespace vrel::clipboardformats {
namespace {

namespace fs = std::filesystem;

// Hands out the given chunks, then the end of the stream or an error, and counts the bytes
// it handed out.
class ScriptedReader final : public Reader {
 public:
  ScriptedReader(std::deque<std::string> chunks, std::optional<Error> failure = std::nullopt)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}
  Result<size_t> read(std::span<char> buffer) override {
    if (chunks_.empty()) return failure_ ? *failure_ : Error::of(kEndOfStream);
    std::string& chunk = chunks_.front();
    size_t n = std::min(buffer.size(), chunk.size());
    std::copy_n(chunk.begin(), n, buffer.begin());
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    taken += n;
    return n;
  }
  size_t taken = 0;

 private:
  std::deque<std::string> chunks_;
  std::optional<Error> failure_;
};

TEST(ReadBounded, ReadsUpToTheLimitAndNoFurther) {
  ScriptedReader exact({"abc", "de"});
  auto five = readBounded(exact, 5);
  ASSERT_TRUE(five) << five.error().text();
  EXPECT_EQ(*five, "abcde");

  ScriptedReader longer({"abc", "def", std::string(1 << 20, 'g')});
  auto grew = readBounded(longer, 5);
  ASSERT_FALSE(grew);
  EXPECT_EQ(grew.error().text(), "clipboard representation grew beyond limit");
  EXPECT_EQ(longer.taken, 6u);  // never more than one byte past the limit

  ScriptedReader failing({"ab"}, Error("disk on fire"));
  auto failed = readBounded(failing, 5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "disk on fire");

  ScriptedReader empty({});
  auto nothing = readBounded(empty, 5);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");
}

class BundleFilesTest : public ::testing::Test {
 protected:
  std::string write(const std::string& relative, std::string_view data) {
    fs::path path = fs::path(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    return path.string();
  }
  std::string at(const std::string& relative) const { return (fs::path(dir_.path()) / relative).string(); }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_.path()), {})); }

  TempFolder dir_;
};

TEST_F(BundleFilesTest, LoadReadsEachRepresentationByItsName) {
  std::vector<std::string> paths = {write("a/text.txt", "bonjour"), write("b/text.html", "<b>bonjour</b>"),
                                    write("a/image.png", "\x89PNG\r\n\x1A\nrest")};
  auto bundle = Load(paths);
  ASSERT_TRUE(bundle) << bundle.error().text();
  EXPECT_EQ(*bundle, (Bundle{{"text.txt", "bonjour"},
                             {"text.html", "<b>bonjour</b>"},
                             {"image.png", "\x89PNG\r\n\x1A\nrest"}}));
}

TEST_F(BundleFilesTest, LoadRefusesWhatIsNotABundle) {
  const std::string text = write("one/text.txt", "un");
  const std::string otherText = write("two/text.txt", "deux");
  const std::string html = write("one/text.html", "<i>x</i>");
  const std::string bmp = write("one/image.bmp", "BM");
  const std::string empty = write("three/text.txt", "");
  const std::string folder = at("four/text.txt");
  fs::create_directories(folder);
  const std::string bigText = write("seven/text.txt", std::string(4194305, 'a'));
  const std::string nulText = write("eight/text.txt", std::string("a\0b", 3));

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string error;
  };
  std::vector<Case> cases = {
      {"no paths", {}, "invalid clipboard representations"},
      {"more paths than names", std::vector<std::string>(11, text), "invalid clipboard representations"},
      {"unknown name", {bmp}, "unknown or duplicate clipboard format"},
      {"same name in two folders", {text, html, otherText}, "unknown or duplicate clipboard format"},
      {"folder", {folder}, "clipboard representations exceed limit"},
      {"empty file", {empty}, "clipboard representations exceed limit"},
      {"past the text limit", {bigText}, "clipboard representations exceed limit"},
      {"content rule", {html, nulText}, "invalid clipboard representation text.txt"},
      {"missing file", {at("gone/text.txt")}, "lstat " + at("gone/text.txt") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = Load(c.paths);
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error().text(), c.error);
  }
  EXPECT_TRUE(Load({at("gone/text.txt")}).error().is(kNotExist));
}

TEST_F(BundleFilesTest, LoadRefusesLinksAndNamedPipes) {
  SKIP_ON_WINDOWS("no named pipes in the file system, and a link takes a privilege there");
  const std::string text = write("one/text.txt", "un");
  const std::string link = at("five/text.txt");
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(text, link);
  const std::string fifo = at("six/text.txt");
  fs::create_directories(fs::path(fifo).parent_path());
  ASSERT_TRUE(makeNamedPipe(fifo));
  for (const auto& [name, path] : {std::pair{"link to a regular file", link}, std::pair{"named pipe", fifo}}) {
    SCOPED_TRACE(name);
    auto bundle = Load({path});
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error().text(), "clipboard representations exceed limit");
  }
}

TEST_F(BundleFilesTest, LoadKeepsTheWholeBundleWithinItsLimit) {
  // Sparse files: the sizes count, not the disk they take.
  auto sparse = [&](const std::string& relative, std::string_view head, size_t size) {
    std::string path = write(relative, head);
    fs::resize_file(path, size);
    return path;
  };
  const std::string pdf = sparse("a/document.pdf", "%PDF-", 70u << 20);
  const std::string gif = sparse("a/image.gif", "GIF89a", 70u << 20);
  const std::string tiff = sparse("a/image.tiff", std::string("II\x2A\0", 4), 58u << 20);

  auto tooMuch = Load({pdf, gif});
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().text(), "clipboard representations exceed limit");

  auto full = Load({pdf, tiff});  // exactly 128 MiB
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->at("document.pdf").size() + full->at("image.tiff").size(), 134217728u);
}

TEST_F(BundleFilesTest, ExportWritesAPrivateFolderOfPrivateFiles) {
  auto paths = Export(dir_.path(), {{"text.txt", "bonjour"}, {"text.html", "<p>bonjour</p>"}});
  ASSERT_TRUE(paths) << paths.error().text();
  ASSERT_EQ(paths->size(), 2u);
  const fs::path folder = utf8Path(paths->at(0)).parent_path();
  // Joined with the system's own separator.
  EXPECT_EQ(paths->at(0), pathText(folder / "text.html"));
  EXPECT_EQ(paths->at(1), pathText(folder / "text.txt"));
  EXPECT_EQ(folder.parent_path(), fs::path(dir_.path()));
  EXPECT_TRUE(folder.filename().string().starts_with("formats-"));
  EXPECT_GT(folder.filename().string().size(), std::string("formats-").size());
  expectMode(folder, 0700);
  for (const std::string& path : *paths) expectMode(path, 0600);
  EXPECT_EQ(slurp(paths->at(0)), "<p>bonjour</p>");
  EXPECT_EQ(slurp(paths->at(1)), "bonjour");

  // What was exported loads back the same, and a second export gets a folder of its own.
  auto loaded = Load(*paths);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, (Bundle{{"text.txt", "bonjour"}, {"text.html", "<p>bonjour</p>"}}));
  auto again = Export(dir_.path(), *loaded);
  ASSERT_TRUE(again);
  EXPECT_NE(fs::path(again->at(0)).parent_path(), folder);
}

TEST_F(BundleFilesTest, ExportWithoutParentUsesTheTemporaryFolder) {
  auto paths = [&] {
    const ScopedEnv tmp(kTemporaryFolderVariable, dir_.path().c_str());
    return Export("", {{"text.txt", "x"}});
  }();
  ASSERT_TRUE(paths) << paths.error().text();
  EXPECT_EQ(fs::path(paths->at(0)).parent_path().parent_path(), fs::path(dir_.path()));
}

TEST_F(BundleFilesTest, ExportRefusesBadBundlesAndLeavesNothing) {
  struct Case {
    std::string name;
    Bundle bundle;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "invalid clipboard representations"},
      {"unknown name", {{"text.txt", "x"}, {"image.bmp", "BM"}}, "invalid clipboard representation or size"},
      {"content rule", {{"image.png", "not a png"}}, "invalid clipboard representation image.png"},
      {"past the bundle limit",
       {{"document.pdf", "%PDF-" + std::string(70u << 20, 'x')}, {"image.gif", "GIF89a" + std::string(70u << 20, 'x')}},
       "clipboard representations exceed limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paths = Export(dir_.path(), c.bundle);
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().text(), c.error);
  }
  EXPECT_EQ(entries(), 0u);

  auto noParent = Export(at("missing"), {{"text.txt", "x"}});
  ASSERT_FALSE(noParent);
  EXPECT_TRUE(noParent.error().is(kNotExist));
}

TEST_F(BundleFilesTest, ExportRemovesItsFolderWhenAWriteFails) {
  SKIP_ON_WINDOWS("no limit on the size of a file a process writes there");
  // A file size limit makes the larger write fail after the folder and a first file exist.
  std::optional<FileSizeLimit> limit(std::in_place, 4096);
  ASSERT_TRUE(limit->active());
  auto paths = Export(dir_.path(), {{"text.html", "<p>petit</p>"}, {"text.txt", std::string(8192, 'a')}});
  limit.reset();
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().sysErrno(), EFBIG);
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace vrel::clipboardformats
