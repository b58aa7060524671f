#include "keymap/text.h"

#include "base/utf8.h"
#include "keymap/usage.h"
#include "unicode/unicode.h"

namespace vrel::keymap {
namespace {

constexpr size_t kMaxTextChars = 16;

// Walks the text; false at invalid UTF-8, a refused character or more than maxChars.
template <typename Refused>
bool scan(std::string_view value, size_t maxChars, Refused refused) {
  size_t count = 0;
  while (!value.empty()) {
    utf8::Decoded d = utf8::decode(value);
    if (!d.valid || refused(d.rune) || ++count > maxChars) return false;
    value.remove_prefix(d.size);
  }
  return true;
}

bool controlOrFormat(char32_t c) { return unicode::isLatin1Control(c) || unicode::isFormat(c); }

}  // namespace

bool ValidText(std::string_view value) {
  return !value.empty() && scan(value, kMaxTextChars, [](char32_t c) {
    return controlOrFormat(c) || c == 0x2028 || c == 0x2029;
  });
}

bool assignableCharacter(std::string_view text, uint16_t logical) {
  if (IsModifier(logical) || !ValidText(text)) return false;
  size_t bases = 0;
  while (!text.empty()) {
    const utf8::Decoded d = utf8::decode(text);
    bases += unicode::isCombiningMark(d.rune) ? 0 : 1;
    text.remove_prefix(d.size);
  }
  return bases == 1;
}

bool validLabel(std::string_view value, size_t maxChars) { return scan(value, maxChars, controlOrFormat); }

}  // namespace vrel::keymap
