// Generated Unicode tables (see scripts/gen-unicode-tables); read through unicode.h.
#pragma once

#include <cstdint>
#include <span>

namespace vrel::unicode::tables {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Every `stride`-th code point from lo to hi maps to itself plus delta.
struct CaseRange {
  char32_t lo;
  char32_t hi;
  int32_t stride;
  int32_t delta;
};

// Sorted, without overlaps.
extern const std::span<const CodeRange> kFormat;
extern const std::span<const CodeRange> kMark;
extern const std::span<const CaseRange> kLower;

}  // namespace vrel::unicode::tables
