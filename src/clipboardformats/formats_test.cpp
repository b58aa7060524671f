#include "clipboardformats/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrel::clipboardformats {
namespace {

using namespace std::string_literals;

TEST(Formats, NamesInPreferenceOrderWithTheirLimits) {
  const std::vector<std::string_view> expected = {"document.pdf", "image.gif",  "image.svg", "image.webp",
                                                  "image.tiff",   "image.jpeg", "image.png", "text.rtf",
                                                  "text.html",    "text.txt"};
  EXPECT_EQ(std::vector<std::string_view>(Names.begin(), Names.end()), expected);
  for (std::string_view name : Names) {
    EXPECT_EQ(Limit(name), name.starts_with("text.") ? 4194304u : 134217728u) << name;
  }
  for (std::string_view other : {"image.bmp", "", "text.", "TEXT.TXT", "text.txt ", "formats"}) {
    EXPECT_EQ(Limit(other), 0u) << other;
  }
}

TEST(Formats, ValidateHoldsEachNameToItsContentRule) {
  struct Case {
    std::string name;
    std::string data;
    std::string error;  // empty: valid
  };
  const std::string invalid = "invalid clipboard representation ";
  const std::vector<Case> cases = {
      {"document.pdf", "%PDF-1.7\n", ""},
      {"document.pdf", "%PDF1.7", invalid + "document.pdf"},
      {"image.gif", "GIF87a...", ""},
      {"image.gif", "GIF89a", ""},
      {"image.gif", "GIF88a...", invalid + "image.gif"},
      {"image.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", ""},
      {"image.svg", "<SVG/>", invalid + "image.svg"},
      {"image.svg", "<svg>\xFF</svg>", invalid + "image.svg"},
      {"image.webp", "RIFF\x10\0\0\0WEBP"s, ""},
      {"image.webp", "RIFF\x10\0\0\0WEB"s, invalid + "image.webp"},
      {"image.webp", "RIFX\x10\0\0\0WEBPVP8 "s, invalid + "image.webp"},
      {"image.tiff", "II\x2A\0rest"s, ""},
      {"image.tiff", "MM\0\x2Arest"s, ""},
      {"image.tiff", "II\x2A\x01rest"s, invalid + "image.tiff"},
      {"image.tiff", "II\x2A", invalid + "image.tiff"},
      {"image.jpeg", "\xFF\xD8\xFF\xE0", ""},
      {"image.jpeg", "\xFF\xD8\xFE\xE0", invalid + "image.jpeg"},
      {"image.png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, ""},
      {"image.png", "\x89PNG\r\n\x1A", invalid + "image.png"},
      {"text.rtf", "{\\rtf1\\ansi hello}", ""},
      {"text.rtf", " \r\n\t{\\rtf1}\r\n", ""},
      {"text.rtf", "\xC2\xA0{\\rtf1}", ""},  // a no-break space is white space too
      {"text.rtf", "{\\rt", invalid + "text.rtf"},
      {"text.rtf", "x{\\rtf1}", invalid + "text.rtf"},
      {"text.rtf", "   ", invalid + "text.rtf"},
      {"text.html", "<b>gras</b> — déjà", ""},
      {"text.html", "<b>\0</b>"s, invalid + "text.html"},
      {"text.html", "caf\xE9", invalid + "text.html"},
      {"text.txt", "bonjour", ""},
      {"text.txt", "a\0b"s, invalid + "text.txt"},
      {"text.txt", "\xED\xA0\x80", invalid + "text.txt"},  // a surrogate is not UTF-8
      {"text.txt", "", "invalid clipboard representation or size"},
      {"text.txt", std::string(4194304, 'a'), ""},
      {"text.txt", std::string(4194305, 'a'), "invalid clipboard representation or size"},
      {"text.rtf", "{\\rtf" + std::string(4194300, ' '), "invalid clipboard representation or size"},
      {"image.bmp", "BM....", "invalid clipboard representation or size"},
      {"", "x", "invalid clipboard representation or size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.data.substr(0, 24));
    auto result = Validate(c.name, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

TEST(Formats, ImagesMayFillTheLargeLimitButNotPassIt) {
  std::string pdf = "%PDF-" + std::string(134217728 - 5, 'x');
  EXPECT_TRUE(Validate("document.pdf", pdf));
  pdf.push_back('x');
  auto tooLarge = Validate("document.pdf", pdf);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text(), "invalid clipboard representation or size");
}

}  // namespace
}  // namespace vrel::clipboardformats
