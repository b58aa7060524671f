#include "base/encoding.h"

#include "base/block_reuse.h"

#include <array>
#include <cstring>
#include <optional>
#include <fmt/format.h>

namespace vrel {
namespace {

std::string_view asChars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Alphabet {
  std::string_view digits;
  bool padded;
  std::array<std::uint8_t, 256> values{};
  // The two digits of every 12 bits: half the lookups per quantum when encoding megabytes.
  std::array<std::array<char, 2>, 4096> pairs{};

  constexpr Alphabet(std::string_view d, bool p) : digits(d), padded(p) {
    values.fill(0xFF);
    for (std::size_t i = 0; i < digits.size(); ++i) values[static_cast<unsigned char>(digits[i])] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {digits[i >> 6], digits[i & 0x3F]};
  }
};

constexpr std::string_view kStdDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr Alphabet kStd(kStdDigits, true);
constexpr Alphabet kRawStd(kStdDigits, false);
constexpr Alphabet kRawUrl(kUrlDigits, false);

std::size_t encodedSize(const Alphabet& a, std::size_t bytes) {
  const std::size_t rest = bytes % 3;
  return bytes / 3 * 4 + (rest == 0 ? 0 : a.padded ? 4 : rest + 1);
}

// Writes the encodedSize() digits of `in` at `o`.
void encodeInto(const Alphabet& a, std::string_view in, char* o) {
  const std::size_t full = in.size() / 3 * 3;
  const std::size_t rest = in.size() - full;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])); };
  for (std::size_t i = 0; i < full; i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    std::memcpy(o, a.pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, a.pairs[v & 0xFFF].data(), 2);
    o += 4;
  }
  if (rest == 0) return;
  std::uint32_t v = byte(full) << 16;
  if (rest == 2) v |= byte(full + 1) << 8;
  *o++ = a.digits[v >> 18];
  *o++ = a.digits[(v >> 12) & 0x3F];
  if (rest == 2) *o++ = a.digits[(v >> 6) & 0x3F];
  if (a.padded) {
    if (rest == 1) *o++ = '=';
    *o++ = '=';
  }
}

std::string encodeWith(const Alphabet& a, std::string_view in) {
  std::string out;
  reserveLargeBlock(out, encodedSize(a, in.size()));
  out.resize_and_overwrite(encodedSize(a, in.size()), [&](char* o, std::size_t) {
    encodeInto(a, in, o);
    return encodedSize(a, in.size());
  });
  return out;
}

Error corrupt(std::size_t offset) { return Error(fmt::format("illegal base64 data at input byte {}", offset)); }

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Decodes quantum by quantum into `out`: line breaks anywhere are skipped, padding may only end
// the text, and a final partial quantum needs padding exactly when the alphabet pads. The bytes
// written. `out` may be `src` itself: a quantum is read whole before its bytes are written, and
// never more bytes than digits were read.
Result<std::size_t> decodeInto(const Alphabet& a, std::string_view src, char* out) {
  char* o = out;
  const auto finish = [&] { return static_cast<std::size_t>(o - out); };
  std::size_t si = 0;
  for (;;) {
    // Whole quanta of plain digits, the bulk of any text, skip the careful path below.
    while (si + 4 <= src.size()) {
      const auto digit = [&](std::size_t i) { return a.values[static_cast<unsigned char>(src[si + i])]; };
      const std::uint8_t d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3);
      if (d0 == 0xFF || d1 == 0xFF || d2 == 0xFF || d3 == 0xFF) break;
      const std::uint32_t v = std::uint32_t{d0} << 18 | std::uint32_t{d1} << 12 | std::uint32_t{d2} << 6 | d3;
      *o++ = static_cast<char>(v >> 16);
      *o++ = static_cast<char>(v >> 8);
      *o++ = static_cast<char>(v);
      si += 4;
    }
    std::array<std::uint8_t, 4> quantum{};
    int len = 4;
    bool last = false;
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return finish();
        if (j == 1 || a.padded) return corrupt(si - static_cast<std::size_t>(j));
        len = j;
        last = true;
        break;
      }
      const char in = src[si++];
      const std::uint8_t value = a.values[static_cast<unsigned char>(in)];
      if (value != 0xFF) {
        quantum[j] = value;
        continue;
      }
      if (isLineBreak(in)) {
        --j;
        continue;
      }
      if (in != '=' || !a.padded || j < 2) return corrupt(si - 1);
      if (j == 2) {  // "==": the second "=" may follow line breaks
        while (si < src.size() && isLineBreak(src[si])) ++si;
        if (si == src.size()) return corrupt(src.size());
        if (src[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < src.size() && isLineBreak(src[si])) ++si;
      if (si < src.size()) return corrupt(si);
      len = j;
      last = true;
      break;
    }
    const std::uint32_t v = std::uint32_t{quantum[0]} << 18 | std::uint32_t{quantum[1]} << 12 |
                            std::uint32_t{quantum[2]} << 6 | quantum[3];
    *o++ = static_cast<char>(v >> 16);
    if (len >= 3) *o++ = static_cast<char>(v >> 8);
    if (len == 4) *o++ = static_cast<char>(v);
    if (last) return finish();
  }
}

Result<std::string> decodeWith(const Alphabet& a, std::string_view src) {
  // Written straight into the result: a clipboard text is megabytes of Base64.
  std::string out;
  std::optional<Error> failed;
  reserveLargeBlock(out, src.size() / 4 * 3 + 3);
  out.resize_and_overwrite(src.size() / 4 * 3 + 3, [&](char* o, std::size_t) -> std::size_t {
    auto written = decodeInto(a, src, o);
    if (written) return *written;
    failed = written.error();
    return 0;
  });
  if (failed) return *failed;
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error invalidHexByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return Error(fmt::format("encoding/hex: invalid byte: U+{:04X} '{}'", b, c));
  return Error(fmt::format("encoding/hex: invalid byte: U+{:04X}", b));
}

}  // namespace

namespace base64 {

std::string encode(std::string_view bytes) { return encodeWith(kStd, bytes); }
std::string encode(std::span<const std::uint8_t> bytes) { return encodeWith(kStd, asChars(bytes)); }
Result<std::string> decode(std::string_view text) { return decodeWith(kStd, text); }

std::string encodeRaw(std::string_view bytes) { return encodeWith(kRawStd, bytes); }
std::size_t encodedRawSize(std::size_t bytes) { return encodedSize(kRawStd, bytes); }
void appendRaw(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  const std::size_t size = encodedRawSize(bytes.size());
  reserveLargeBlock(out, at + size);
  out.resize_and_overwrite(at + size, [&](char* o, std::size_t) {
    encodeInto(kRawStd, bytes, o + at);
    return at + size;
  });
}
std::string encodeRaw(std::span<const std::uint8_t> bytes) { return encodeWith(kRawStd, asChars(bytes)); }
Result<std::string> decodeRaw(std::string_view text) { return decodeWith(kRawStd, text); }
Result<void> decodeRawInPlace(std::string& text) {
  const std::size_t size = TRY(decodeInto(kRawStd, text, text.data()));
  text.resize(size);
  return ok();
}
Result<std::string> decodeRawExactly(std::string_view text, size_t size) {
  auto bytes = decodeRaw(text);
  if (!bytes || bytes->size() != size) return Error("expected " + std::to_string(size) + " base64 bytes");
  return std::move(*bytes);
}

std::string encodeRawUrl(std::string_view bytes) { return encodeWith(kRawUrl, bytes); }
std::string encodeRawUrl(std::span<const std::uint8_t> bytes) { return encodeWith(kRawUrl, asChars(bytes)); }
Result<std::string> decodeRawUrl(std::string_view text) { return decodeWith(kRawUrl, text); }

}  // namespace base64

namespace hex {

std::string encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string encode(std::span<const std::uint8_t> bytes) { return encode(asChars(bytes)); }

Result<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    if (high < 0) return invalidHexByte(text[i]);
    const int low = hexValue(text[i + 1]);
    if (low < 0) return invalidHexByte(text[i + 1]);
    out += static_cast<char>(high << 4 | low);
  }
  if (i < text.size()) {
    if (hexValue(text[i]) < 0) return invalidHexByte(text[i]);
    return Error("encoding/hex: odd length hex string");
  }
  return out;
}

}  // namespace hex
}  // namespace vrel
