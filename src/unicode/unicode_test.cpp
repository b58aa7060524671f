#include "unicode/unicode.h"

#include <gtest/gtest.h>

#include "unicode/testing_name_pairs.h"

namespace vrel::unicode {
namespace {

TEST(Unicode, FormatCharacters) {
  for (char32_t c : {0xADu, 0x600u, 0x200Bu, 0x200Eu, 0x2060u, 0xFEFFu, 0x110BDu, 0xE0001u, 0xE007Fu}) {
    EXPECT_TRUE(isFormat(c)) << std::hex << uint32_t(c);
  }
  for (char32_t c : {0x00u, 0x41u, 0xE9u, 0x2028u, 0x2029u, 0x200Au, 0xFFFDu, 0xE0000u, 0x10FFFFu}) {
    EXPECT_FALSE(isFormat(c)) << std::hex << uint32_t(c);
  }
}

TEST(Unicode, CombiningMarks) {
  // Mn: acute, Devanagari nukta, variation selector 16; Mc: Devanagari visarga, musical stem.
  for (char32_t c : {0x300u, 0x301u, 0x36Fu, 0x93Cu, 0xFE0Fu, 0x903u, 0x1D165u, 0xE01EFu}) {
    EXPECT_TRUE(isCombiningMark(c)) << std::hex << uint32_t(c);
  }
  // Letters, a spacing accent (Sk), an enclosing mark (Me), a format character, the ends.
  for (char32_t c : {0x41u, 0xE9u, 0xB4u, 0x20DDu, 0x200Du, 0x2FFu, 0x370u, 0x10FFFFu}) {
    EXPECT_FALSE(isCombiningMark(c)) << std::hex << uint32_t(c);
  }
}

TEST(Unicode, SimpleLower) {
  struct Case {
    char32_t in, want;
  };
  const Case cases[] = {
      {U'A', U'a'},       {U'Z', U'z'},           {U'a', U'a'},           {U'1', U'1'},
      {U'É', U'é'},       {0x130, U'i'},          {0x212A, U'k'},         {U'Σ', U'σ'},
      {U'ς', U'ς'},       {0x100, 0x101},         {0x101, 0x101},         {0x531, 0x561},
      {0x10400, 0x10428}, {0x1E9E, U'ß'},         {0x13A0, 0xAB70},       {0x2C2F, 0x2C5F},
  };
  for (const Case& c : cases) EXPECT_EQ(uint32_t(simpleLower(c.in)), uint32_t(c.want)) << std::hex << uint32_t(c.in);
}

TEST(Unicode, ToLowerKeepsInvalidBytes) {
  EXPECT_EQ(toLower("NOTEPAD.EXE"), "notepad.exe");
  EXPECT_EQ(toLower("ÉDITEUR.Exe"), "éditeur.exe");
  EXPECT_EQ(toLower("A\xff" "B"), "a\xff" "b");
  EXPECT_EQ(toLower(""), "");
}

TEST(Unicode, EqualFoldIsSimpleCaseFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Azerty", "AZERTY", true},
      {"Clavier É", "clavier é", true},
      {"ΣΑΣ", "σας", true},            // final sigma folds as sigma
      {"ſtraße", "STRASSE", false},    // simple folding maps one character to one
      {"ſtraße", "STRAẞE", true},      // long s, capital sharp s
      {"µ", "Μ", true},                // micro sign, Greek capital mu
      {"K", "k", true},           // Kelvin sign
      {"ϐ", "Β", true},
      {"İ", "i", false},               // no simple folding; Turkic folding is not used
      {"ᏸ", "Ᏸ", true},                // Cherokee
      {"ab", "abc", false},
      {"", "", true},
      {"A\xff", "a\xff", true},
      {"A\xff", "a\xfe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equalFold(c.a, c.b), c.equal);
    EXPECT_EQ(equalFold(c.b, c.a), c.equal);
  }
}

// Names that are one file on Windows or under simple folding share a folded form, which keys
// the duplicate checks of transferred and extracted files.
TEST(Unicode, FoldCaseKeysNamesThatAreOne) {
  for (const auto& [a, b] : testing::kOneNamePairs) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_EQ(foldCase(a), foldCase(b));
    EXPECT_TRUE(equalFold(a, b));
  }
  for (const auto& [a, b] : testing::kTwoNamePairs) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_NE(foldCase(a), foldCase(b));
    EXPECT_FALSE(equalFold(a, b));
  }
  EXPECT_EQ(foldCase("ΣΑΣ.Txt"), "σασ.txt");
  EXPECT_EQ(foldCase("A\xff" "B"), "a\xff" "b");
}

TEST(Unicode, TrimSpace) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  app.exe\t", "app.exe"},
      {"\u00a0app.exe\u3000", "app.exe"},
      {"a b", "a b"},
      {"\u200bapp", "\u200bapp"},  // a format character is no space
      {" \xff ", "\xff"},
      {"   ", ""},
      {"é", "é"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vrel::unicode
