#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::unicode {
namespace {

int compareIgnoringCase(wchar_t a, wchar_t b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE); }

std::string folded(wchar_t unit) {
  std::string text;
  utf8::append(text, static_cast<char32_t>(unit));
  return foldCase(text);
}

// Windows compares names ignoring case one UTF-16 unit at a time through its upper-case table,
// so units beyond the BMP (surrogates) compare as they are. Sorted by that comparison, every
// set of characters it merges lies in one run, each of which must share one folded form.
TEST(UnicodeWindows, CharactersWindowsMergesShareAFoldedForm) {
  std::vector<wchar_t> units;
  for (unsigned c = 0; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) units.push_back(static_cast<wchar_t>(c));
  }
  std::ranges::stable_sort(units, [](wchar_t a, wchar_t b) { return compareIgnoringCase(a, b) == CSTR_LESS_THAN; });
  size_t merged = 0;
  for (size_t i = 1; i < units.size(); ++i) {
    if (compareIgnoringCase(units[i - 1], units[i]) != CSTR_EQUAL) continue;
    ++merged;
    EXPECT_EQ(folded(units[i - 1]), folded(units[i]))
        << std::hex << "U+" << unsigned(units[i - 1]) << " and U+" << unsigned(units[i]);
  }
  EXPECT_EQ(compareIgnoringCase(L'a', L'A'), CSTR_EQUAL);
  EXPECT_GT(merged, 1000u) << "the table merges the cases of every cased script";
}

}  // namespace
}  // namespace vrel::unicode
