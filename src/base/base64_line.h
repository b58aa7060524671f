// A line that carries megabytes in one Base64 field, written piece by piece: the digits are made
// as they leave, so no buffer of the whole line is filled beside the bytes it carries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel {

class Base64Line {
 public:
  // What the line is encoded with in place of the field's bytes, and its digits.
  static constexpr std::string_view kStandIn = "A";
  static constexpr std::string_view kStandInDigits = "QQ";

  // `encoded` is the line as its encoder writes it with kStandInDigits as the digits of the field
  // named `key`; `bytes` (which must outlive the line) are what the field carries. Strings of
  // the line are escaped, so the key with its quotes is found only where the encoder put it.
  // Without bytes, `encoded` is taken as the whole line (encoders leave an empty field out).
  static Result<Base64Line> around(std::string encoded, std::string_view key, std::string_view bytes);

  // The whole line's size.
  std::size_t size() const;
  // The line's next piece; empty once all are handed out. Valid until the next call.
  std::string_view next();

 private:
  Base64Line(std::string around, std::size_t digitsAt, std::size_t tailAt, std::string_view bytes)
      : around_(std::move(around)), digitsAt_(digitsAt), tailAt_(tailAt), bytes_(bytes) {}

  enum class Next { kHead, kDigits, kTail, kEnd };

  std::string around_;
  std::size_t digitsAt_;
  std::size_t tailAt_;
  std::string_view bytes_;  // those not yet handed out
  std::size_t size_ = 0;
  Next next_ = Next::kHead;
  std::string digits_;
};

}  // namespace vrel
