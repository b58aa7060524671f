// Result<T>: a value or an Error, and TRY() to pass a failure up without a ladder of ifs.
#pragma once

#include <expected>
#include <utility>

#include "base/error.h"

namespace vrel {

template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result(Error error) : Base(std::unexpect, std::move(error)) {}  // NOLINT: implicit by design
};

// The success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace vrel

// Evaluates a Result; on failure returns its Error from the enclosing function,
// otherwise yields the value. Usable in expressions: `auto conn = TRY(dial(ctx, addr));`.
#define TRY(expr)                                          \
  ({                                                       \
    auto&& vrel_try_result_ = (expr);                      \
    if (!vrel_try_result_) [[unlikely]]                    \
      return std::move(vrel_try_result_).error();          \
    std::move(vrel_try_result_).value();                   \
  })
