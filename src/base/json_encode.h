// Writing JSON, compact or indented: records in declared key order, maps with sorted keys,
// strings escaped so the text is safe inside HTML and scripts. A record type gets an encoder
// found by argument-dependent lookup, in its own namespace:
//
//   void encodeJson(json::Writer& w, const Pair& p) {
//     auto o = w.object();
//     o.field("device_id", p.deviceId);
//     o.omitEmpty("name", p.name);
//   }
//
// A list or map that may be "never created" is a std::optional of it: unset writes null.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"

namespace vrel::json {

class ObjectWriter;

class Writer {
 public:
  void null();
  void boolean(bool b);
  void integer(std::int64_t n);
  void unsignedInteger(std::uint64_t n);
  void number(double d);  // NaN and infinities make finish() fail
  void string(std::string_view s);
  // A string of the bytes in standard Base64 without padding, written straight into the text:
  // no buffer of its digits beside it.
  void base64(std::string_view bytes);
  void value(const Value& v);

  void beginObject();
  void key(std::string_view k);
  void endObject();
  void beginArray();
  void endArray();

  // An object closed when the returned writer goes out of scope.
  ObjectWriter object();

  template <typename T>
  void write(const T& v);

  // The text, or the first value that JSON cannot carry.
  Result<std::string> finish() &&;

 private:
  void separate();

  std::string out_;
  bool needComma_ = false;
  bool afterKey_ = false;
  std::optional<Error> error_;
};

class ObjectWriter {
 public:
  explicit ObjectWriter(Writer& w) : w_(w) { w_.beginObject(); }
  ~ObjectWriter() { w_.endObject(); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  template <typename T>
  ObjectWriter& field(std::string_view key, const T& v) {
    w_.key(key);
    w_.write(v);
    return *this;
  }

  // Leaves the key out when the value is false, zero, empty, null or an unset optional.
  template <typename T>
  ObjectWriter& omitEmpty(std::string_view key, const T& v);

  // The bytes as Writer::base64 writes them; the key left out when there are none.
  ObjectWriter& omitEmptyBase64(std::string_view key, std::string_view bytes) {
    if (!bytes.empty()) {
      w_.key(key);
      w_.base64(bytes);
    }
    return *this;
  }

 private:
  Writer& w_;
};

namespace detail {

template <typename T> struct IsOptionalW : std::false_type {};
template <typename T> struct IsOptionalW<std::optional<T>> : std::true_type {};
template <typename T> struct IsVectorW : std::false_type {};
template <typename T> struct IsVectorW<std::vector<T>> : std::true_type {};
template <typename T> struct IsMapW : std::false_type {};
template <typename T, typename C> struct IsMapW<std::map<std::string, T, C>> : std::true_type {};

template <typename T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v.isNull();
  } else if constexpr (IsOptionalW<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       IsVectorW<T>::value || IsMapW<T>::value) {
    return v.empty();
  } else {
    return false;  // records are always written
  }
}

}  // namespace detail

template <typename T>
void Writer::write(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    value(v);
  } else if constexpr (detail::IsOptionalW<T>::value) {
    if (v) {
      write(*v);
    } else {
      null();
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    boolean(v);
  } else if constexpr (std::signed_integral<T>) {
    integer(v);
  } else if constexpr (std::unsigned_integral<T>) {
    unsignedInteger(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    number(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    string(v);
  } else if constexpr (detail::IsVectorW<T>::value) {
    beginArray();
    for (const auto& item : v) write(item);
    endArray();
  } else if constexpr (detail::IsMapW<T>::value) {
    beginObject();  // std::map iterates in byte order of its keys
    for (const auto& [k, item] : v) {
      key(k);
      write(item);
    }
    endObject();
  } else {
    encodeJson(*this, v);  // a record's own encoder, found by argument-dependent lookup
  }
}

template <typename T>
ObjectWriter& ObjectWriter::omitEmpty(std::string_view key, const T& v) {
  if (!detail::isEmpty(v)) field(key, v);
  return *this;
}

template <typename T>
Result<std::string> encode(const T& v) {
  Writer w;
  w.write(v);
  return std::move(w).finish();
}

// Lays out the compact text this writer makes for the files people may open: one member or
// item a line, `unit` once per level, a blank after each colon; "{}" and "[]" stay as they are.
// There is no final line feed.
std::string indent(std::string_view compact, std::string_view unit = "  ");

template <typename T>
Result<std::string> encodeIndented(const T& v, std::string_view unit = "  ") {
  return indent(TRY(encode(v)), unit);
}

// The shortest text that reads back as `d`, plain between 1e-6 and 1e21, else with an exponent
// ("1e+21", "1e-7").
std::string formatNumber(double d);

}  // namespace vrel::json
