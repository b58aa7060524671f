#include "base/base64_line.h"

#include "base/encoding.h"

namespace vrel {
namespace {

// Of the bytes, a multiple of three: each piece's digits continue the last one's.
constexpr std::size_t kPieceBytes = 3 * 64 * 1024;

}  // namespace

Result<Base64Line> Base64Line::around(std::string encoded, std::string_view key, std::string_view bytes) {
  if (bytes.empty()) {
    const std::size_t end = encoded.size();
    Base64Line whole(std::move(encoded), end, end, bytes);
    whole.size_ = end;
    return whole;
  }
  const std::string opening = "\"" + std::string(key) + "\":\"";
  const std::size_t at = encoded.find(opening);
  if (at == std::string::npos ||
      std::string_view(encoded).substr(at + opening.size(), kStandInDigits.size()) != kStandInDigits) {
    return Error("line without its field \"" + std::string(key) + "\"");
  }
  const std::size_t digitsAt = at + opening.size();
  Base64Line line(std::move(encoded), digitsAt, digitsAt + kStandInDigits.size(), bytes);
  line.size_ = line.around_.size() - kStandInDigits.size() + base64::encodedRawSize(bytes.size());
  return line;
}

std::size_t Base64Line::size() const { return size_; }

std::string_view Base64Line::next() {
  switch (next_) {
    case Next::kHead:
      next_ = bytes_.empty() ? Next::kTail : Next::kDigits;
      return std::string_view(around_).substr(0, digitsAt_);
    case Next::kDigits: {
      const std::string_view piece = bytes_.substr(0, kPieceBytes);
      bytes_.remove_prefix(piece.size());
      if (bytes_.empty()) next_ = Next::kTail;
      digits_.clear();
      base64::appendRaw(digits_, piece);
      return digits_;
    }
    case Next::kTail:
      next_ = Next::kEnd;
      return std::string_view(around_).substr(tailAt_);
    case Next::kEnd:
      break;
  }
  return {};
}

}  // namespace vrel
