#include "base/json_decode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vrel::json {
namespace detail {
namespace {

// Numbers are named with their literal in errors, other values by their type.
std::string describe(const Value& v) {
  if (v.type() == Value::Type::kNumber) return "number " + v.numberLiteral();
  return std::string(typeName(v.type()));
}

bool isIntegerLiteral(std::string_view literal) {
  return literal.find_first_of(".eE") == std::string_view::npos;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Of a JSON number literal that is not zero: k such that its magnitude lies in [10^(k-1), 10^k),
// saturated far beyond any double's range.
int64_t decimalExponent(std::string_view literal) {
  int64_t digitsBeforePoint = 0, firstNonZero = -1, digits = 0;
  bool afterPoint = false;
  size_t i = literal.starts_with('-') ? 1 : 0;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      afterPoint = true;
      continue;
    }
    if (firstNonZero < 0 && literal[i] != '0') firstNonZero = digits;
    ++digits;
    if (!afterPoint) ++digitsBeforePoint;
  }
  int64_t exponent = 0;
  if (i < literal.size()) {
    const bool negative = i + 1 < literal.size() && literal[i + 1] == '-';
    for (size_t j = i + 1; j < literal.size(); ++j) {
      if (literal[j] >= '0' && literal[j] <= '9') exponent = std::min<int64_t>(exponent * 10 + (literal[j] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return digitsBeforePoint - std::max<int64_t>(firstNonZero, 0) + exponent;
}

}  // namespace

Error typeError(const Value& v, std::string_view field, std::string_view type) {
  std::string into = field.empty() ? std::string("value") : "field \"" + std::string(field) + "\"";
  return Error("json: cannot unmarshal " + describe(v) + " into " + into + " of type " + std::string(type));
}

Result<std::int64_t> decodeSigned(const Value& v, std::string_view field, std::string_view type,
                                  std::int64_t min, std::int64_t max) {
  const std::string& literal = v.numberLiteral();
  std::int64_t n = 0;
  if (literal.empty() || !isIntegerLiteral(literal)) return typeError(v, field, type);
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  if (ec != std::errc() || end != literal.data() + literal.size() || n < min || n > max) {
    return typeError(v, field, type);
  }
  return n;
}

Result<std::uint64_t> decodeUnsigned(const Value& v, std::string_view field, std::string_view type,
                                     std::uint64_t max) {
  const std::string& literal = v.numberLiteral();
  std::uint64_t n = 0;
  if (literal.empty() || !isIntegerLiteral(literal) || literal[0] == '-') return typeError(v, field, type);
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  if (ec != std::errc() || end != literal.data() + literal.size() || n > max) return typeError(v, field, type);
  return n;
}

Result<double> decodeDouble(const Value& v, std::string_view field) {
  const std::string& literal = v.numberLiteral();
  if (literal.empty()) return typeError(v, field, "float64");
  // A tiny value rounds to zero, only an overflow is refused.
  double d = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
  if (ec == std::errc::result_out_of_range) {
    if (decimalExponent(literal) > 0) return typeError(v, field, "float64");
    return literal[0] == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != literal.data() + literal.size()) return typeError(v, field, "float64");
  return d;
}

bool keysMatch(std::string_view a, std::string_view b, KeyMatch match) {
  if (match == KeyMatch::kExact) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace detail

ObjectReader::ObjectReader(const std::vector<Member>* members, const Mode& mode)
    : members_(members), mode_(mode), taken_(members ? members->size() : 0, false) {}

Result<ObjectReader> ObjectReader::open(const Value& v, const Mode& mode) {
  if (v.isNull()) return ObjectReader(nullptr, mode);
  const auto* members = v.asObject();
  if (!members) return detail::typeError(v, "", "object");
  return ObjectReader(members, mode);
}

Result<ObjectReader::Matches> ObjectReader::take(std::string_view key) {
  Matches found;
  if (!members_) return found;
  for (std::size_t i = 0; i < members_->size(); ++i) {
    const Member& m = (*members_)[i];
    if (!detail::keysMatch(m.key, key, mode_.keyMatch)) continue;
    if (found.count != 0 && mode_.duplicates == Duplicates::kError) {
      return Error("json: duplicate field \"" + m.key + "\"");
    }
    taken_[i] = true;
    if (found.count++ == 0) found.first = i;
    found.last = i;
  }
  return found;
}

Result<void> ObjectReader::finish() const {
  if (!members_) return ok();
  for (std::size_t i = 0; i < members_->size(); ++i) {
    if (taken_[i]) continue;
    const std::string& key = (*members_)[i].key;
    if (mode_.unknownKeys == UnknownKeys::kError) return Error("json: unknown field \"" + key + "\"");
    if (mode_.duplicates == Duplicates::kError) {
      for (std::size_t j = 0; j < i; ++j) {
        if (detail::keysMatch((*members_)[j].key, key, mode_.keyMatch)) {
          return Error("json: duplicate field \"" + key + "\"");
        }
      }
    }
  }
  return ok();
}

}  // namespace vrel::json
