// Decoding JSON values into records. A record type gets a decoder found by argument-dependent
// lookup, in its own namespace:
//
//   Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Pair& p) {
//     auto r = TRY(json::ObjectReader::open(v, mode));
//     TRY(r.field("device_id", p.deviceId));
//     TRY(r.field("name", p.name));
//     return r.finish();
//   }
//
// and then `json::decode<Pair>(text, mode)`, `std::vector<Pair>` and `std::optional<Pair>` fields
// work with the same mode at every depth. A key left out keeps the value it had.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"

namespace vrel::json {

namespace detail {

// True while decodeTaking decodes the document it parsed for itself: nothing else sees that
// document, so its strings and values move into the record instead of being copied.
inline thread_local bool takingFromDocument = false;

// Sets whether values are taken for one decoding, and restores what its caller had.
class TakingScope {
 public:
  explicit TakingScope(bool taking) : saved_(std::exchange(takingFromDocument, taking)) {}
  ~TakingScope() { takingFromDocument = saved_; }
  TakingScope(const TakingScope&) = delete;
  TakingScope& operator=(const TakingScope&) = delete;

 private:
  bool saved_;
};

// The value itself, moved out when the document is being taken.
template <typename T>
void assignFrom(const T& from, T& out) {
  if (takingFromDocument) {
    out = std::move(const_cast<T&>(from));  // the document is decodeTaking's own, never const
  } else {
    out = from;
  }
}

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsStringMap : std::false_type {};
template <typename T, typename C> struct IsStringMap<std::map<std::string, T, C>> : std::true_type {};

// "json: cannot unmarshal <what> into field "<field>" of type <type>".
Error typeError(const Value& v, std::string_view field, std::string_view type);
Result<std::int64_t> decodeSigned(const Value& v, std::string_view field, std::string_view type,
                                  std::int64_t min, std::int64_t max);
Result<std::uint64_t> decodeUnsigned(const Value& v, std::string_view field, std::string_view type,
                                     std::uint64_t max);
Result<double> decodeDouble(const Value& v, std::string_view field);
bool keysMatch(std::string_view a, std::string_view b, KeyMatch match);

template <std::integral T>
constexpr std::string_view integerTypeName() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "int8" : "uint8";
    case 2: return s ? "int16" : "uint16";
    case 4: return s ? "int32" : "uint32";
    default: return s ? "int64" : "uint64";
  }
}

template <typename T>
Result<void> decodeAny(const Value& v, const Mode& mode, std::string_view field, T& out) {
  if constexpr (std::is_same_v<T, Value>) {
    assignFrom(v, out);
  } else if constexpr (IsOptional<T>::value) {
    if (v.isNull()) {
      out.reset();
      return ok();
    }
    if (!out) out.emplace();
    return decodeAny(v, mode, field, *out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.isNull()) return ok();
    const auto b = v.asBool();
    if (!b) return typeError(v, field, "bool");
    out = *b;
  } else if constexpr (std::is_integral_v<T>) {
    if (v.isNull()) return ok();
    constexpr auto name = integerTypeName<T>();
    if constexpr (std::is_signed_v<T>) {
      out = static_cast<T>(TRY(decodeSigned(v, field, name, std::numeric_limits<T>::min(),
                                            std::numeric_limits<T>::max())));
    } else {
      out = static_cast<T>(TRY(decodeUnsigned(v, field, name, std::numeric_limits<T>::max())));
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.isNull()) return ok();
    out = TRY(decodeDouble(v, field));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.isNull()) return ok();
    const std::string* s = v.asString();
    if (!s) return typeError(v, field, "string");
    assignFrom(*s, out);
  } else if constexpr (IsVector<T>::value) {
    out.clear();
    if (v.isNull()) return ok();
    const auto* items = v.asArray();
    if (!items) return typeError(v, field, "array");
    for (const Value& item : *items) {
      typename T::value_type element{};
      TRY(decodeAny(item, mode, field, element));
      out.push_back(std::move(element));
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (v.isNull()) {
      out.clear();
      return ok();
    }
    const auto* members = v.asObject();
    if (!members) return typeError(v, field, "object");
    for (auto it = members->begin(); it != members->end(); ++it) {
      if (mode.duplicates == Duplicates::kError) {
        for (auto prev = members->begin(); prev != it; ++prev) {
          if (prev->key == it->key) return Error("json: duplicate field \"" + it->key + "\"");
        }
      }
      typename T::mapped_type element{};
      TRY(decodeAny(it->value, mode, it->key, element));
      out.insert_or_assign(it->key, std::move(element));
    }
  } else {
    return decodeJson(v, mode, out);  // a record's own decoder, found by argument-dependent lookup
  }
  return ok();
}

}  // namespace detail

// Reads the members of one object under a mode: matches keys, applies duplicates in
// document order, and refuses keys nobody asked for when the mode says so.
class ObjectReader {
 public:
  // A null value opens as an empty object, so it leaves the record as it was.
  static Result<ObjectReader> open(const Value& v, const Mode& mode);
  static Result<ObjectReader> open(Value&&, const Mode&) = delete;  // the reader points into the value

  template <typename T>
  Result<void> field(std::string_view key, T& out) {
    const Matches found = TRY(take(key));
    if (found.count == 0) return ok();
    for (std::size_t i = found.first; i <= found.last; ++i) {
      const Member& m = (*members_)[i];
      if (i == found.first || detail::keysMatch(m.key, key, mode_.keyMatch)) {
        TRY(detail::decodeAny(m.value, mode_, key, out));
      }
    }
    return ok();
  }

  // Fails on the first member that no field() took, when unknown keys are errors, and on a
  // repeated untaken key, when duplicates are errors.
  Result<void> finish() const;

  const Mode& mode() const { return mode_; }

 private:
  struct Matches {
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
  };

  ObjectReader(const std::vector<Member>* members, const Mode& mode);
  // Marks the members that `key` matches as taken; a second one is an error when duplicates
  // are, before any is decoded.
  Result<Matches> take(std::string_view key);

  const std::vector<Member>* members_;
  Mode mode_;
  std::vector<bool> taken_;
};

// Decodes a whole text over `out`, which keeps the values of keys the text leaves out.
template <typename T>
Result<void> decodeInto(std::string_view text, const Mode& mode, T& out) {
  const Value v = TRY(parse(text, mode));
  const detail::TakingScope copying(false);
  return detail::decodeAny(v, mode, "", out);
}

template <typename T>
Result<T> decode(std::string_view text, const Mode& mode) {
  T out{};
  TRY(decodeInto(text, mode, out));
  return out;
}

// As decode(), moving each string out of the parsed document instead of copying it: for lines
// of megabytes of text. Only for records whose decoder reads each member once and looks at the
// value only through ObjectReader, since a member read twice is empty the second time.
template <typename T>
Result<T> decodeTaking(std::string_view text, const Mode& mode) {
  Value v = TRY(parse(text, mode));
  T out{};
  const detail::TakingScope taking(true);
  TRY(detail::decodeAny(v, mode, "", out));
  return out;
}

// As decodeTaking() above, of a text its caller gives up: a long string, moved out, keeps the
// text's memory (parseTaking).
template <typename T>
Result<T> decodeTaking(std::string&& text, const Mode& mode) {
  Value v = TRY(parseTaking(std::move(text), mode));
  T out{};
  const detail::TakingScope taking(true);
  TRY(detail::decodeAny(v, mode, "", out));
  return out;
}

// Decodes an already parsed value.
template <typename T>
Result<void> decodeValue(const Value& v, const Mode& mode, T& out) {
  const detail::TakingScope copying(false);
  return detail::decodeAny(v, mode, "", out);
}

// As decodeValue, moving each string out of a value its caller gives up, under the terms of
// decodeTaking.
template <typename T>
Result<void> decodeValueTaking(Value&& v, const Mode& mode, T& out) {
  const detail::TakingScope taking(true);
  return detail::decodeAny(v, mode, "", out);
}

}  // namespace vrel::json
