#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace vrel::utf8 {

Decoded decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return {kReplacement, 0, false};
  const Decoded invalid{kReplacement, 1, false};
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t size;
  char32_t rune;
  // The bounds of the second byte exclude overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    rune = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    rune = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    rune = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return invalid;
  }
  if (text.size() < size) return invalid;
  if (byte(1) < low || byte(1) > high) return invalid;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return invalid;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, size, true};
}

void append(std::string& out, char32_t rune) {
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) rune = kReplacement;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool valid(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080'8080'8080'8080u;
  while (!text.empty()) {
    // Clipboard texts run to megabytes, mostly ASCII: eight such bytes are checked at once.
    if (uint64_t word = 0; text.size() >= sizeof word) {
      std::memcpy(&word, text.data(), sizeof word);
      if ((word & kHighBits) == 0) {
        text.remove_prefix(sizeof word);
        continue;
      }
    }
    const Decoded d = decode(text);
    if (!d.valid) return false;
    text.remove_prefix(d.size);
  }
  return true;
}

std::size_t countCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(decode(text).size);
  return count;
}

std::string_view cutToCodePoints(std::string_view text, std::size_t maxChars) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < maxChars && end < text.size(); ++n) end += decode(text.substr(end)).size;
  return text.substr(0, end);
}

std::string_view cutToBytes(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t size = decode(text.substr(end)).size;
    if (end + size > maxBytes) break;
    end += size;
  }
  return text.substr(0, end);
}

std::string_view lastBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t start = text.size() - maxBytes;
  // At most three continuation bytes can precede the cut inside one character; step past
  // them only when they belong to a valid character that begins before the cut.
  for (std::size_t lead = start; lead > 0 && start - lead < 3;) {
    --lead;
    const auto byte = static_cast<unsigned char>(text[lead]);
    if ((byte & 0xC0) == 0x80) continue;
    const Decoded d = decode(text.substr(lead));
    if (d.valid && lead + d.size > start) start = lead + d.size;
    break;
  }
  return text.substr(start);
}

std::string replaceInvalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode(text);
    if (d.valid) {
      out.append(text.substr(0, d.size));
    } else {
      append(out, kReplacement);
    }
    text.remove_prefix(d.size);
  }
  return out;
}

}  // namespace vrel::utf8
