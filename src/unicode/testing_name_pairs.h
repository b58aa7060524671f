// Tests only: file names that one folder on Windows, or simple case folding, takes as one name,
// and look-alikes that stay two names, for the checks that keep such names apart.
#pragma once

#include <string_view>

namespace vrel::unicode::testing {

struct NamePair {
  std::string_view a, b;
};

inline constexpr NamePair kOneNamePairs[] = {
    {"σ.txt", "ς.txt"},              // sigma and final sigma
    {"Σ.txt", "ς.txt"},
    {"Readme.TXT", "README.txt"},
    {"\u212A.txt", "k.txt"},         // Kelvin sign
    {"ſ.txt", "S.txt"},              // long s
    {"ß.txt", "ẞ.txt"},
    {"µ.txt", "Μ.txt"},              // micro sign, Greek capital mu
    {"\u2126.txt", "ω.txt"},         // ohm sign
    {"\u212B.txt", "å.txt"},         // angstrom sign
    {"ϑ.txt", "Θ.txt"},
    {"ǅ.txt", "Ǆ.txt"},              // title case
    {"𐐀.txt", "𐐨.txt"},             // beyond U+FFFF
};

inline constexpr NamePair kTwoNamePairs[] = {
    {"ı.txt", "i.txt"},              // dotless i keeps its own letter
    {"İ.txt", "i.txt"},
    {"ß.txt", "ss.txt"},             // one character to one
    {"e\u0301.txt", "\u00E9.txt"},   // composition is not folding
};

}  // namespace vrel::unicode::testing
