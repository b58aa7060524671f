// Maps keyed by unsigned integers (key codes, usages), carried as JSON objects whose
// member names are the keys in decimal, as {"20": ...}. Wrap the map where a field is read
// or written:
//
//   auto layout = json::numberKeys(profile.Layout);
//   TRY(reader.field("layout", layout));
//   writer.field("layout", json::numberKeys(profile.Layout));
//
// Reading merges into the map like the string-keyed maps do, and null clears it. Writing
// sorts the member names as texts, as for every other map.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <map>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "base/json_encode.h"

namespace vrel::json {

template <std::unsigned_integral K, typename T>
struct NumberKeys {
  std::map<K, T>& map;
};

template <std::unsigned_integral K, typename T>
struct ConstNumberKeys {
  const std::map<K, T>& map;
};

template <std::unsigned_integral K, typename T>
NumberKeys<K, T> numberKeys(std::map<K, T>& map) {
  return {map};
}

template <std::unsigned_integral K, typename T>
ConstNumberKeys<K, T> numberKeys(const std::map<K, T>& map) {
  return {map};
}

template <std::unsigned_integral K, typename T>
Result<void> decodeJson(const Value& v, const Mode& mode, NumberKeys<K, T>& keys) {
  if (v.isNull()) {
    keys.map.clear();
    return ok();
  }
  const auto* members = v.asObject();
  if (!members) return detail::typeError(v, "", "object");
  std::vector<K> seen;
  for (const Member& m : *members) {
    K key{};
    const char* end = m.key.data() + m.key.size();
    auto [stop, ec] = std::from_chars(m.key.data(), end, key);
    if (m.key.empty() || ec != std::errc() || stop != end) {
      return Error("json: cannot unmarshal number " + m.key + " into map key of type " +
                   std::string(detail::integerTypeName<K>()));
    }
    if (mode.duplicates == Duplicates::kError) {
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) return Error("json: duplicate field \"" + m.key + "\"");
      seen.push_back(key);
    }
    T element{};
    TRY(detail::decodeAny(m.value, mode, m.key, element));
    keys.map.insert_or_assign(key, std::move(element));
  }
  return ok();
}

template <std::unsigned_integral K, typename T>
void encodeJson(Writer& w, const ConstNumberKeys<K, T>& keys) {
  std::map<std::string, const T*> byText;
  for (const auto& [key, value] : keys.map) byText.emplace(std::to_string(key), &value);
  w.beginObject();
  for (const auto& [text, value] : byText) {
    w.key(text);
    w.write(*value);
  }
  w.endObject();
}

}  // namespace vrel::json
