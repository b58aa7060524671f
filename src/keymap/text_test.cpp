#include "keymap/text.h"

#include <gtest/gtest.h>

namespace vrel::keymap {
namespace {

TEST(Text, ValidText) {
  struct Case {
    const char* name;
    std::string value;
    bool want;
  };
  const Case cases[] = {
      {"lone é", "é", true},
      {"16 characters", "abcdefghijklmnop", true},
      {"16 characters of two bytes", "éééééééééééééééé", true},
      {"17 characters", "abcdefghijklmnopq", false},
      {"empty", "", false},
      {"emoji", "😀", true},
      {"zero width space is a format character", "a\u200bb", false},
      {"byte order mark", "\ufeff", false},
      {"line separator", "a\u2028", false},
      {"paragraph separator", "\u2029", false},
      {"tab", "a\tb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"DEL", "\x7f", false},
      {"C1 control", "\u0085", false},
      {"no-break space", "\u00a0", true},
      {"invalid UTF-8", "a\xff", false},
      {"surrogate encoded", "\xed\xa0\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidText(c.value), c.want);
  }
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Text, AssignableCharacter) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t logical;
    bool want;
  };
  const Case cases[] = {
      {"one precomposed letter", "é", 20, true},
      {"a letter and a combining acute", "e\u0301", 20, true},
      {"a letter and two marks", "e\u0301\u0323", 20, true},
      {"a spacing mark counts with its letter", "\u0915\u0903", 20, true},
      {"an emoji", "😀", 53, true},
      {"one space", " ", 44, true},
      {"two letters", "ab", 20, false},
      {"a letter, a mark and a letter", "e\u0301a", 20, false},
      {"empty", "", 20, false},
      {"a mark alone has no base character", "\u0301", 20, false},
      {"a control character", "\t", 20, false},
      {"a letter and a format character", "a\u200d", 20, false},
      {"invalid UTF-8", "\xe9", 20, false},
      {"a letter and 16 marks are 17 runes", "e" + repeated("\u0301", 16), 20, false},
      {"left Ctrl", "a", 224, false},
      {"right GUI", "a", 231, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(assignableCharacter(c.text, c.logical), c.want);
  }
}

TEST(Text, Labels) {
  EXPECT_TRUE(validLabel("", 80));
  EXPECT_TRUE(validLabel(std::string(80, 'x'), 80));
  EXPECT_FALSE(validLabel(std::string(81, 'x'), 80));
  EXPECT_TRUE(validLabel("Ctrl + \u2028", 80));  // line separators are only refused in texts
  EXPECT_FALSE(validLabel("Ctrl\n", 80));
  EXPECT_FALSE(validLabel("\u200e", 80));
  EXPECT_FALSE(validLabel("\xc3", 80));
}

}  // namespace
}  // namespace vrel::keymap
