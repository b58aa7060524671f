#include "base/utf16.h"

#include <cstdint>
#include <cstring>

#include "base/ascii_run.h"
#include "base/block_reuse.h"
#include "base/utf8.h"

namespace vrel::utf16 {

namespace {

// Clipboard texts run to megabytes, mostly ASCII: such characters are converted sixteen at a
// time.
using ascii::anyLane;
using ascii::kLanes;
using Bytes = ascii::Lanes;
using Units = std::uint16_t __attribute__((vector_size(kLanes * 2)));

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  reserveLargeBlock(out, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Units units; i + kLanes <= text.size()) {
      std::memcpy(&units, text.data() + i, sizeof units);
      if (!anyLane(units >= 0x80)) {
        const Bytes narrowed = __builtin_convertvector(units, Bytes);
        out.append(reinterpret_cast<const char*>(&narrowed), kLanes);
        i += kLanes - 1;
        continue;
      }
    }
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      utf8::append(out, unit);  // a lone surrogate appends U+FFFD
    }
  }
  return out;
}

namespace {

// Hands the units of `text` to `put(units, count)` in order.
template <typename Put>
void eachUnitRun(std::string_view text, Put put) {
  while (!text.empty()) {
    if (Bytes bytes; text.size() >= kLanes) {
      std::memcpy(&bytes, text.data(), sizeof bytes);
      if (!anyLane(bytes >= 0x80)) {
        const Units widened = __builtin_convertvector(bytes, Units);
        put(reinterpret_cast<const char16_t*>(&widened), kLanes);
        text.remove_prefix(kLanes);
        continue;
      }
    }
    const utf8::Decoded d = utf8::decode(text);
    text.remove_prefix(d.size);
    if (d.rune < 0x10000) {
      const auto unit = static_cast<char16_t>(d.rune);
      put(&unit, 1);
    } else {
      const char32_t v = d.rune - 0x10000;
      const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
      put(pair, 2);
    }
  }
}

}  // namespace

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  reserveLargeBlock(out, text.size());
  eachUnitRun(text, [&](const char16_t* units, std::size_t count) { out.append(units, count); });
  return out;
}

std::size_t unitCount(std::string_view text) {
  std::size_t count = 0;
  eachUnitRun(text, [&](const char16_t*, std::size_t n) { count += n; });
  return count;
}

void fromUtf8(std::string_view text, char16_t* out) {
  eachUnitRun(text, [&](const char16_t* units, std::size_t count) {
    std::memcpy(out, units, count * sizeof(char16_t));
    out += count;
  });
}

}  // namespace vrel::utf16
