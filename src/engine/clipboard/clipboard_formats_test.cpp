// What a peer without format bundles gets of a bundle, and how its "keyboard_info" reply says
// whether it takes them.
#include "engine/clipboard/clipboard_formats.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "clipboardformats/bundle_files.h"

namespace vrel::engine {
namespace {

using clipboardadapter::Event;

const std::string kPNG = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";

TEST(ClipboardFormats, APeerTakesBundlesOnlyWhenItsReplySaysSo) {
  struct Case {
    std::string name, data;
    std::optional<bool> takes;  // none: the reply cannot be read
  };
  const std::vector<Case> cases = {
      {"flag beside the keyboard", R"({"id":"k","platform":"windows","clipboard_formats":true})", true},
      {"an older node", R"({"id":"k","platform":"windows"})", false},
      {"flag off", R"({"clipboard_formats":false})", false},
      {"not a flag", R"({"clipboard_formats":"yes"})", std::nullopt},
      {"no data", "", std::nullopt},
      {"not an object", "[true]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto takes = takesClipboardFormats(c.data);
    ASSERT_EQ(takes.has_value(), c.takes.has_value());
    if (takes) {
      EXPECT_EQ(*takes, *c.takes);
    }
  }
}

TEST(ClipboardFormats, TheFallbackPrefersTextBesideRichTextThenTheImageThenPlainText) {
  TempFolder folder;
  struct Case {
    std::string name;
    clipboardformats::Bundle bundle;
    std::string kind;  // empty: refused with kErrNoCompatibleFormat
    std::string text;  // for a text
  };
  const std::vector<Case> cases = {
      {"HTML and plain text", {{"text.html", "<b>gras</b>"}, {"text.txt", "gras"}}, "text", "gras"},
      {"RTF, plain text and an image",
       {{"text.rtf", "{\\rtf1 gras}"}, {"text.txt", "gras"}, {"image.png", kPNG}},
       "text",
       "gras"},
      {"an image and plain text", {{"image.png", kPNG}, {"text.txt", "légende"}}, "image", ""},
      {"an image and HTML", {{"image.png", kPNG}, {"text.html", "<img>"}}, "image", ""},
      {"plain text alone", {{"text.txt", "seul"}}, "text", "seul"},
      {"HTML alone", {{"text.html", "<b>gras</b>"}}, "", ""},
      {"a document alone", {{"document.pdf", "%PDF-1.7"}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paths = clipboardformats::Export(folder.path(), c.bundle);
    ASSERT_TRUE(paths) << paths.error().text();
    const Event bundle{.Kind = "formats", .Paths = *paths, .Text = "", .Marker = "m", .Bytes = 9, .LocalSequence = 42};
    auto result = clipboardLegacyFallback(bundle);
    if (c.kind.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), kErrNoCompatibleFormat);
      continue;
    }
    ASSERT_TRUE(result) << result.error().text();
    Event expected = bundle;
    expected.Kind = c.kind;
    expected.Text = c.text;
    if (c.kind == "text") expected.Paths.clear();
    if (c.kind == "image") {
      // The same file, whichever separators name it.
      ASSERT_EQ(result->Paths.size(), 1u);
      EXPECT_EQ(utf8Path(result->Paths[0]), utf8Path(paths->front()).parent_path() / "image.png");
      expected.Paths = result->Paths;
    }
    EXPECT_EQ(*result, expected);
  }
}

TEST(ClipboardFormats, AnUnreadableBundleIsNotSent) {
  TempFolder folder;
  const std::string unknown = (std::filesystem::path(folder.path()) / "notes.txt").string();
  std::ofstream(unknown) << "x";
  for (const auto& paths : {std::vector<std::string>{}, std::vector<std::string>{unknown}}) {
    Event bundle;
    bundle.Kind = "formats";
    bundle.Paths = paths;
    auto result = clipboardLegacyFallback(bundle);
    EXPECT_FALSE(result);
  }
}

}  // namespace
}  // namespace vrel::engine
