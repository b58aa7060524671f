#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/utf16.h"

namespace vrel {
namespace {

TEST(Utf8, DecodeAcceptsOnlyShortestFormsOfScalarValues) {
  struct Case {
    const char* name;
    std::string text;
    char32_t rune;
    std::size_t size;
  };
  const Case cases[] = {
      {"ascii", "a", U'a', 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"past highest", "\xF4\x90\x80\x80", 0xFFFD, 1},
      {"overlong two", "\xC1\xBF", 0xFFFD, 1},
      {"overlong three", "\xE0\x9F\xBF", 0xFFFD, 1},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0xFFFD, 1},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
      {"lone continuation", "\x80", 0xFFFD, 1},
      {"truncated", "\xE2\x82", 0xFFFD, 1},
      {"bad continuation", "\xE2\x28\xA1", 0xFFFD, 1},
      {"invalid lead", "\xFF", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const utf8::Decoded d = utf8::decode(c.text);
    EXPECT_EQ(d.rune, c.rune);
    EXPECT_EQ(d.size, c.size);
    EXPECT_EQ(d.valid, c.rune != 0xFFFD);
    EXPECT_EQ(utf8::valid(c.text), c.rune != 0xFFFD && c.size == c.text.size());
  }
}

TEST(Utf8, ValidityOfLongTextsWhereverTheFaultLies) {
  const std::string ascii(21, 'a');
  const std::string euro = "\xE2\x82\xAC";
  // Positions before, on and across the eight-byte steps that plain ASCII is checked in.
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    SCOPED_TRACE(at);
    const std::string before = ascii.substr(0, at), after = ascii.substr(at);
    EXPECT_TRUE(utf8::valid(before + euro + after));
    EXPECT_FALSE(utf8::valid(before + "\xFF" + after));
    EXPECT_FALSE(utf8::valid(before + "\xE2\x82" + after));  // cut short by ASCII
    EXPECT_FALSE(utf8::valid(before + euro.substr(0, 2)));   // cut short by the end
  }
  EXPECT_TRUE(utf8::valid(ascii));
  EXPECT_TRUE(utf8::valid(""));
}

TEST(Utf8, CountingCuttingAndRepair) {
  const std::string mixed = "a\xC3\xA9\xFF\xF0\x9F\x98\x80z";  // a é <bad> 😀 z
  EXPECT_EQ(utf8::countCodePoints(mixed), 5u);
  EXPECT_EQ(utf8::countCodePoints(""), 0u);
  EXPECT_EQ(utf8::decode("").size, 0u);
  EXPECT_EQ(utf8::cutToCodePoints(mixed, 0), "");
  EXPECT_EQ(utf8::cutToCodePoints(mixed, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8::cutToCodePoints(mixed, 3), "a\xC3\xA9\xFF");
  EXPECT_EQ(utf8::cutToCodePoints(mixed, 99), mixed);
  EXPECT_EQ(utf8::cutToBytes(mixed, 2), "a");  // é would be split
  EXPECT_EQ(utf8::cutToBytes(mixed, 4), "a\xC3\xA9\xFF");
  EXPECT_EQ(utf8::cutToBytes(mixed, 7), "a\xC3\xA9\xFF");
  EXPECT_EQ(utf8::cutToBytes(mixed, 8), "a\xC3\xA9\xFF\xF0\x9F\x98\x80");
  // Suffixes begin after a character the cut would split, never inside one; an invalid
  // byte before the cut is no character to protect.
  EXPECT_EQ(utf8::lastBytes(mixed, 99), mixed);
  EXPECT_EQ(utf8::lastBytes(mixed, 4), "z");                 // inside 😀
  EXPECT_EQ(utf8::lastBytes(mixed, 5), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8::lastBytes(mixed, 7), "\xFF\xF0\x9F\x98\x80z");  // inside é
  EXPECT_EQ(utf8::lastBytes("\x80\x80\x80\x80z", 3), "\x80\x80z");
  EXPECT_EQ(utf8::replaceInvalid(mixed), "a\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8::replaceInvalid("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, AppendReplacesWhatIsNoCharacter) {
  std::string out;
  utf8::append(out, 0xD800);
  utf8::append(out, 0x110000);
  utf8::append(out, 0x10FFFF);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

TEST(Utf16, ConvertsBothWaysWithReplacementForLoneSurrogates) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii and accents", u"ab\u00e9\u20ac", "ab\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16::toUtf8(c.utf16), c.utf8);
    EXPECT_EQ(utf16::fromUtf8(c.utf8), c.utf16);
  }
  const std::u16string lone{u'a', 0xD83D, u'b', 0xDE00, 0xDE00, 0xD83D};
  EXPECT_EQ(utf16::toUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf16::fromUtf8("x\xFFy"), u"x\uFFFDy");
}

TEST(Utf16, LongAsciiRunsConvertAsCharacterByCharacter) {
  // ASCII is converted sixteen characters at a time: what is not ASCII stands before, on and
  // across those steps. Short pieces convert one character at a time, so the whole text must
  // read as its pieces do.
  const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F", "\xFF", "\xE2\x82"};
  const std::string plain(40, 'a');
  for (const std::string& piece : pieces) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(piece[0])) << " at " << at);
      const std::string before = plain.substr(0, at), after = plain.substr(at);
      const std::u16string units = utf16::fromUtf8(before + piece + after);
      EXPECT_EQ(units, utf16::fromUtf8(before) + utf16::fromUtf8(piece) + utf16::fromUtf8(after));
      // Written into a block of the counted size, as a clipboard block is filled: the same
      // units, and not one past the count.
      const std::string text = before + piece + after;
      const size_t count = utf16::unitCount(text);
      std::u16string block(count + 1, u'#');
      utf16::fromUtf8(text, block.data());
      EXPECT_EQ(block, units + u'#');
      EXPECT_EQ(utf16::toUtf8(units), utf8::replaceInvalid(before + piece + after));
    }
  }
  const std::u16string plainUnits(40, u'a');
  for (const char16_t lone : {char16_t{0xD83D}, char16_t{0xDE00}, char16_t{0x80}, char16_t{0xFFFF}}) {
    for (size_t at = 0; at <= plainUnits.size(); ++at) {
      const std::u16string units = plainUnits.substr(0, at) + lone + plainUnits.substr(at);
      EXPECT_EQ(utf16::toUtf8(units), std::string(at, 'a') + utf16::toUtf8(std::u16string(1, lone)) +
                                          std::string(plainUnits.size() - at, 'a'))
          << "unit " << int(lone) << " at " << at;
    }
  }
}

}  // namespace
}  // namespace vrel
