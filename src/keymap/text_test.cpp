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
