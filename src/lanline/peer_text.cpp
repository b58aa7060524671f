#include "lanline/peer_text.h"

#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::lanline {

std::string cleanPeerReason(std::string_view reason) {
  std::string out;
  std::string_view rest = utf8::cutToCodePoints(reason, kMaxPeerReasonCodePoints);
  out.reserve(rest.size());
  while (!rest.empty()) {
    const utf8::Decoded d = utf8::decode(rest);
    const bool lineBreak = d.rune == 0x2028 || d.rune == 0x2029;
    utf8::append(out, unicode::isLatin1Control(d.rune) || lineBreak ? U' ' : d.rune);
    rest.remove_prefix(d.size);
  }
  return out;
}

}  // namespace vrel::lanline
