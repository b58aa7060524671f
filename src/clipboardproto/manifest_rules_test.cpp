#include "clipboardproto/manifest_rules.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "clipboardproto/channel_testing.h"
#include "unicode/testing_name_pairs.h"

namespace vrel::clipboardproto {
namespace {

using testing::errorText;

const std::string kOrigin = "0123456789abcdef0123456789ABCDEF";

Entry folder(std::string path) { return Entry{.Path = std::move(path), .Directory = true}; }
Entry file(std::string path, std::int64_t size) { return Entry{.Path = std::move(path), .Size = size}; }

// A manifest whose total is the sum of its entries.
Manifest manifest(std::string kind, std::vector<Entry> entries, std::vector<std::string> roots) {
  std::int64_t total = 0;
  for (const Entry& e : entries) total += e.Size;
  return Manifest{.Origin = kOrigin,
                  .Revision = 1,
                  .Kind = std::move(kind),
                  .Entries = std::move(entries),
                  .Roots = std::move(roots),
                  .Total = total};
}

// Every representation name and one more.
Manifest formats11() {
  std::vector<Entry> entries;
  std::vector<std::string> roots;
  for (const char* name : {"document.pdf", "image.gif", "image.svg", "image.webp", "image.tiff", "image.jpeg",
                           "image.png", "text.rtf", "text.html", "text.txt", "text.md"}) {
    entries.push_back(file(name, 1));
    roots.emplace_back(name);
  }
  return manifest("formats", std::move(entries), std::move(roots));
}

Manifest files(std::vector<Entry> entries, std::vector<std::string> roots) {
  return manifest("files", std::move(entries), std::move(roots));
}

TEST(ClipboardPath, AcceptsOnlyPortableRelativePaths) {
  struct Case {
    std::string path;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"a.txt", true},
      {"Docs/sub/a.txt", true},
      {"été/日本語.txt", true},
      {"COM10", true},
      {"a/con2.txt", true},
      {"connect.txt", true},
      {"a..b", true},
      {".hidden", true},
      {std::string(2048, 'a'), true},
      {std::string(2049, 'a'), false},
      {"", false},
      {"a\xff", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"/a", false},
      {".", false},
      {"..", false},
      {"a/..", false},
      {"../a", false},
      {"con.txt", false},
      {"CON", false},
      {"a/LPT1", false},
      {"aux.tar.gz", false},
      {"Nul", false},
      {"prn", false},
      {"COM0", false},
      {"lpt9.log", false},
      {"nul .txt", false},
      {"COM\u00B9.txt", false},
      {"name.", false},
      {"name ", false},
      {"a:b", false},
      {"a\\b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\x1f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(validPath(c.path), c.valid);
  }
}

TEST(ClipboardManifestRules, AcceptsFilesImagesAndTheirLimits) {
  struct Case {
    std::string name;
    Manifest m;
    std::int64_t maximum;
  };
  const std::vector<Case> cases = {
      {"a tree with an empty folder and an empty file",
       files({folder("Docs"), folder("Docs/empty"), file("Docs/a.txt", 3), file("Docs/zero", 0), file("b.txt", 5)},
             {"Docs", "b.txt"}),
       0},
      {"roots listed in another case than the entries", files({file("Readme.txt", 1)}, {"README.TXT"}), 0},
      {"a total of exactly the maximum", files({file("a", 10)}, {"a"}), 10},
      {"an image of 128 MiB", manifest("image", {file("image.png", MaxImageBytes)}, {"image.png"}), 0},
      {"a bundle of every representation at its limit",
       manifest("formats",
                {file("document.pdf", MaxImageBytes - 8 * 4194304 - 2), file("image.gif", 1), file("image.svg", 1),
                 file("image.webp", 4194304), file("image.tiff", 4194304), file("image.jpeg", 4194304),
                 file("image.png", 4194304), file("text.rtf", 4194304), file("text.html", 4194304),
                 file("text.txt", 4194304)},
                {"document.pdf", "image.gif", "image.svg", "image.webp", "image.tiff", "image.jpeg", "image.png",
                 "text.rtf", "text.html", "text.txt"}),
       0},
      {"10 GiB by default", files({file("a", DefaultMaxBytes)}, {"a"}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ValidateManifest(c.m, c.maximum);
    EXPECT_TRUE(r) << r.error().text();
  }
}

// One case per rule, in the order the rules are checked.
TEST(ClipboardManifestRules, RefusesTheFirstRuleBroken) {
  auto with = [](Manifest m, auto change) {
    change(m);
    return m;
  };
  const Manifest one = files({file("a.txt", 1)}, {"a.txt"});
  std::vector<Entry> tooMany;
  for (size_t i = 0; i <= MaxEntries; ++i) tooMany.push_back(file(fmt::format("f{}", i), 0));

  struct Case {
    std::string name;
    Manifest m;
    std::int64_t maximum;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"origin of 31 characters", with(one, [](Manifest& m) { m.Origin.pop_back(); }), 0,
       "invalid clipboard identity or revision"},
      {"revision 0", with(one, [](Manifest& m) { m.Revision = 0; }), 0, "invalid clipboard identity or revision"},
      {"origin not hex", with(one, [](Manifest& m) { m.Origin[5] = 'g'; }), 0,
       "encoding/hex: invalid byte: U+0067 'g'"},
      {"unknown kind", with(one, [](Manifest& m) { m.Kind = "text"; }), 0, "unsupported clipboard kind"},
      {"no entries", files({}, {"a.txt"}), 0, "clipboard size or item limit exceeded"},
      {"no roots", files({file("a.txt", 1)}, {}), 0, "clipboard size or item limit exceeded"},
      {"10,001 entries", files(tooMany, {"f0"}), 0, "clipboard size or item limit exceeded"},
      {"negative total", with(one, [](Manifest& m) { m.Total = -1; }), 0, "clipboard size or item limit exceeded"},
      {"total over the maximum", files({file("a", 11)}, {"a"}), 10, "clipboard size or item limit exceeded"},
      {"total over 10 GiB by default", files({file("a", DefaultMaxBytes + 1)}, {"a"}), 0,
       "clipboard size or item limit exceeded"},
      {"unportable path", files({file("a/./b", 1)}, {"a"}), 0, "unsafe or duplicate clipboard path"},
      {"negative size", with(files({file("a", -1)}, {"a"}), [](Manifest& m) { m.Total = 0; }), 0,
       "unsafe or duplicate clipboard path"},
      {"folder listed twice", files({folder("Docs"), folder("docs")}, {"Docs"}), 0,
       "unsafe or duplicate clipboard path"},
      {"folder with a size", files({Entry{.Path = "Docs", .Size = 5, .Directory = true}}, {"Docs"}), 0,
       "unsafe or duplicate clipboard path"},
      {"contents before their folder", files({file("Docs/a.txt", 1), folder("Docs")}, {"Docs"}), 0,
       "clipboard parent directory is missing"},
      {"a file as parent", files({file("a", 1), file("a/b", 1)}, {"a"}), 0, "clipboard parent directory is missing"},
      {"paths that differ in case", files({file("Readme.txt", 1), file("README.TXT", 1)}, {"Readme.txt"}), 0,
       "duplicate clipboard path"},
      {"accented paths that differ in case", files({folder("ÉTÉ"), file("été", 1)}, {"ÉTÉ"}), 0,
       "unsafe or duplicate clipboard path"},
      {"entries over the maximum while the total is not",
       with(files({file("a", 6), file("b", 6)}, {"a", "b"}), [](Manifest& m) { m.Total = 10; }), 10,
       "clipboard exceeds transfer limit"},
      {"root with a slash", files({folder("Docs"), file("Docs/a.txt", 1)}, {"Docs/a.txt"}), 0,
       "invalid clipboard root"},
      {"roots that differ in case", files({folder("Docs")}, {"Docs", "docs"}), 0, "invalid clipboard root"},
      {"unportable root", files({file("a", 1)}, {"con"}), 0, "invalid clipboard root"},
      {"root without its entry", files({file("a", 1)}, {"a", "b"}), 0, "missing clipboard root"},
      {"entry under no root", files({folder("Docs"), folder("Other"), file("Other/x", 1)}, {"Docs"}), 0,
       "unlisted clipboard root"},
      {"total one byte off", with(one, [](Manifest& m) { m.Total = 2; }), 0, "clipboard total does not match manifest"},
      {"image of two entries", manifest("image", {file("a.png", 1), file("b.png", 1)}, {"a.png", "b.png"}), 0,
       "clipboard image exceeds 128 MiB"},
      {"image that is a folder", manifest("image", {folder("a")}, {"a"}), 0, "clipboard image exceeds 128 MiB"},
      {"image over 128 MiB", manifest("image", {file("a.png", MaxImageBytes + 1)}, {"a.png"}), 0,
       "clipboard image exceeds 128 MiB"},
      {"eleven representations", formats11(), 0, "invalid clipboard formats bundle"},
      {"a bundle over 128 MiB",
       manifest("formats", {file("image.png", MaxImageBytes), file("text.txt", 1)}, {"image.png", "text.txt"}), 0,
       "invalid clipboard formats bundle"},
      {"a root listed twice", manifest("formats", {file("text.txt", 1)}, {"text.txt", "text.txt"}), 0,
       "invalid clipboard root"},
      {"roots fewer than entries", manifest("formats", {folder("text.txt"), file("text.txt/a", 1)}, {"text.txt"}), 0,
       "invalid clipboard formats bundle"},
      {"text over 4 MiB", manifest("formats", {file("text.html", 4194305)}, {"text.html"}), 0,
       "unsupported clipboard representation"},
      {"an empty representation", manifest("formats", {file("image.png", 0)}, {"image.png"}), 0,
       "unsupported clipboard representation"},
      {"a name in another case", manifest("formats", {file("Text.html", 1)}, {"Text.html"}), 0,
       "unsupported clipboard representation"},
      {"an unknown name", manifest("formats", {file("image.bmp", 1)}, {"image.bmp"}), 0,
       "unsupported clipboard representation"},
      {"a folder", manifest("formats", {folder("image.png")}, {"image.png"}), 0,
       "unsupported clipboard representation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(ValidateManifest(c.m, c.maximum)), c.error);
  }
}

// Two names that Windows or simple case folding take as one would meet in one file or folder
// on the receiver, wherever they stand; look-alikes that stay two are both kept.
TEST(ClipboardManifestRules, NamesThatAreOneIgnoringCaseAreDuplicates) {
  for (const auto& [a, b] : unicode::testing::kOneNamePairs) {
    const std::string x(a), y(b);
    SCOPED_TRACE(x + " / " + y);
    EXPECT_EQ(errorText(ValidateManifest(files({file(x, 1), file(y, 1)}, {x, y}), 0)), "duplicate clipboard path");
    EXPECT_EQ(errorText(ValidateManifest(files({folder("d"), file("d/" + x, 1), file("d/" + y, 1)}, {"d"}), 0)),
              "duplicate clipboard path");
    EXPECT_EQ(errorText(ValidateManifest(files({folder(x), file(y, 1)}, {x}), 0)),
              "unsafe or duplicate clipboard path");
    EXPECT_EQ(errorText(ValidateManifest(files({file(x, 1)}, {x, y}), 0)), "invalid clipboard root");
    EXPECT_TRUE(ValidateManifest(files({folder(x), file(y + "/in", 1)}, {y}), 0)) << "one folder, either spelling";
  }
  for (const auto& [a, b] : unicode::testing::kTwoNamePairs) {
    const std::string x(a), y(b);
    SCOPED_TRACE(x + " / " + y);
    EXPECT_EQ(errorText(ValidateManifest(files({file(x, 1), file(y, 1)}, {x, y}), 0)), "(no error)");
    EXPECT_EQ(errorText(ValidateManifest(files({file(x, 1)}, {y}), 0)), "missing clipboard root");
  }
}

TEST(ClipboardManifestRules, AcceptsTheMostEntries) {
  std::vector<Entry> entries{folder("Docs")};
  for (size_t i = 1; i < MaxEntries; ++i) entries.push_back(file(fmt::format("Docs/{:0>200}", i), 1));
  auto r = ValidateManifest(files(std::move(entries), {"Docs"}), 0);
  EXPECT_TRUE(r) << r.error().text();
}

}  // namespace
}  // namespace vrel::clipboardproto
