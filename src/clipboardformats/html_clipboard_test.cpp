#include "clipboardformats/html_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

namespace vrel::clipboardformats {
namespace {

using namespace std::string_literals;

// A CF_HTML block: the template's {} fields receive the given positions in the body as
// offsets from the start of the block.
std::string block(std::string_view headerTemplate, std::string_view body, const std::vector<int64_t>& positions) {
  size_t headerSize = 0;
  for (;;) {
    fmt::dynamic_format_arg_store<fmt::format_context> offsets;
    for (int64_t position : positions) offsets.push_back(int64_t(headerSize) + position);
    std::string header = fmt::vformat(headerTemplate, offsets);
    if (header.size() == headerSize) return header + std::string(body);
    headerSize = header.size();
  }
}

TEST(WindowsHTML, DocumentWithoutMarkersIsWrappedBehindA105ByteHeader) {
  auto raw = ToWindowsHTML("<b>gras</b>");
  ASSERT_TRUE(raw) << raw.error().text();
  const std::string html = "<html><body><!--StartFragment--><b>gras</b><!--EndFragment--></body></html>";
  const size_t fragment = 105 + 12 + 20, end = fragment + 11;
  const std::string header = fmt::format(
      "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\nEndFragment:{:010}\r\n",
      105 + html.size(), fragment, end);
  ASSERT_EQ(header.size(), 105u);
  EXPECT_EQ(*raw, header + html + '\0');
  EXPECT_EQ(raw->substr(fragment, 11), "<b>gras</b>");
  EXPECT_EQ(raw->substr(end, 18), "<!--EndFragment-->");

  auto back = FromWindowsHTML(*raw);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, html);
}

TEST(WindowsHTML, DocumentWithMarkersKeepsThem) {
  const std::string html = "<html><body><p>a</p><!--StartFragment-->é<!--EndFragment--></body></html>";
  auto raw = ToWindowsHTML(html);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->substr(105), html + '\0');
  EXPECT_NE(raw->find(fmt::format("StartFragment:{:010}\r\n", 105 + html.find("é"))), std::string::npos);
  EXPECT_NE(raw->find(fmt::format("EndFragment:{:010}\r\n", 105 + html.find("<!--End"))), std::string::npos);
  EXPECT_EQ(FromWindowsHTML(*raw).value(), html);

  // An end marker before the start marker counts as no markers.
  auto reversed = ToWindowsHTML("<!--EndFragment-->x<!--StartFragment-->");
  ASSERT_TRUE(reversed);
  EXPECT_NE(reversed->find("<html><body><!--StartFragment--><!--EndFragment-->x"), std::string::npos);
}

TEST(WindowsHTML, ToWindowsRefusesWhatIsNotPortableHTML) {
  for (const std::string& bad : {""s, "a\0b"s, "\xC3"s}) {
    auto raw = ToWindowsHTML(bad);
    ASSERT_FALSE(raw);
  }
  EXPECT_EQ(ToWindowsHTML("a\0b"s).error().text(), "invalid clipboard representation text.html");
  EXPECT_EQ(ToWindowsHTML("").error().text(), "invalid clipboard representation or size");
}

TEST(WindowsHTML, FromWindowsReadsWhatOtherProgramsWrite) {
  struct Case {
    std::string name;
    std::string raw;
    std::string html;
  };
  const std::string page = "<html><body><b>copied</b>!</body></html>";
  const std::vector<Case> cases = {
      {"only fragment offsets", block("Version:0.9\r\nStartFragment:{}\r\nEndFragment:{}\n", "abcdtail", {0, 4}),
       "<!--StartFragment-->abcd<!--EndFragment-->"},
      {"context without markers gets them around the fragment",
       block("Version:0.9\r\nStartHTML:{}\r\nEndHTML:{}\r\nStartFragment:{}\r\nEndFragment:{}\r\n", page,
             {0, int64_t(page.size()), 12, 25}),
       "<html><body><!--StartFragment--><b>copied</b><!--EndFragment-->!</body></html>"},
      {"context with markers is taken as it is",
       block("StartHTML:{}\r\nEndHTML:{}\r\nStartFragment:{}\r\nEndFragment:{}\r\n",
             "<p><!--StartFragment-->z<!--EndFragment--></p>.", {0, 46, 23, 24}),
       "<p><!--StartFragment-->z<!--EndFragment--></p>"},
      {"negative context falls back to the fragment",
       block("StartHTML:-1\r\nEndHTML:-1\r\nStartFragment:{}\r\nEndFragment:{}\r\n", "xyz", {0, 3}),
       "<!--StartFragment-->xyz<!--EndFragment-->"},
      {"a later line replaces an earlier one, values are trimmed",
       block("StartFragment:1\r\nEndFragment:2\r\nStartFragment: {} \rEndFragment:\t{}\r\n", "xyz", {0, 3}),
       "<!--StartFragment-->xyz<!--EndFragment-->"},
      {"signed values", block("StartFragment:+{}\r\nEndFragment:{}\r\n", "xyz", {0, 3}),
       "<!--StartFragment-->xyz<!--EndFragment-->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto html = FromWindowsHTML(c.raw);
    ASSERT_TRUE(html) << html.error().text();
    EXPECT_EQ(*html, c.html);
  }
}

TEST(WindowsHTML, FromWindowsRefusesBadOffsets) {
  struct Case {
    std::string name;
    std::string raw;
    std::string error;
  };
  const std::string body(64, 'x');
  const std::string fragment = "invalid CF_HTML fragment", context = "invalid CF_HTML context";
  const std::string offsets = "StartHTML:{}\r\nEndHTML:{}\r\nStartFragment:{}\r\nEndFragment:{}\r\n";
  const std::vector<Case> cases = {
      {"no header", "<html><body>x</body></html>", fragment},
      {"no end", "StartFragment:0\r\n" + body, fragment},
      {"negative start", "StartFragment:-1\r\nEndFragment:3\r\n" + body, fragment},
      {"end before start", "StartFragment:40\r\nEndFragment:39\r\n" + body, fragment},
      {"end past the data", "StartFragment:40\r\nEndFragment:999\r\n" + body, fragment},
      {"context after the fragment", block(offsets, body, {10, 30, 5, 20}), context},
      {"context ends inside the fragment", block(offsets, body, {0, 15, 5, 20}), context},
      {"context past the data", block(offsets, body, {0, 999, 5, 20}), context},
      {"not a number", "StartFragment:abc\r\nEndFragment:3\r\n" + body, "parsing \"abc\": invalid syntax"},
      {"two signs", "StartFragment:+-4\r\nEndFragment:3\r\n" + body, "parsing \"+-4\": invalid syntax"},
      {"too large", "EndHTML:99999999999999999999\r\n" + body, "parsing \"99999999999999999999\": value out of range"},
      {"empty value", "StartFragment:\r\nEndFragment:3\r\n" + body, "parsing \"\": invalid syntax"},
      {"header beyond the first 8192 bytes",
       std::string(8192, ' ') + "\r\nStartFragment:0\r\nEndFragment:1\r\n", fragment},
      {"fragment that is not UTF-8", block("StartFragment:{}\r\nEndFragment:{}\r\n", "\xFF", {0, 1}),
       "invalid clipboard representation text.html"},
      {"fragment with a NUL", block("StartFragment:{}\r\nEndFragment:{}\r\n", "a\0b"s, {0, 3}),
       "invalid clipboard representation text.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto html = FromWindowsHTML(c.raw);
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vrel::clipboardformats
