// An event the node writes as one line: a map from text keys to values, its key "event"
// naming it. Maps inside an event are written with their keys in order, like the event itself;
// records keep the key order of their own encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vrel::engine {

// The longest event line, line feed included, that the user interface reads.
inline constexpr size_t kMaxEventLineBytes = 524288;

using Fields = std::map<std::string, json::Value, std::less<>>;
using Event = Fields;

// Writes one event; the node's entry encodes it and writes it under its output lock.
using EmitFunc = std::function<void(const Event&)>;

namespace ev {

inline json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }
inline json::Value flag(bool b) { return json::Value::boolean(b); }
inline json::Value integer(int64_t n) { return json::Value::number(std::to_string(n)); }
json::Value object(const Fields& fields);

// Any value the JSON writer knows (records through their encoders), as a value. Fails for what
// JSON cannot carry (a NaN).
template <typename T>
Result<json::Value> of(const T& v) {
  auto encoded = TRY(json::encode(v));
  return json::parse(encoded, json::kStrict);
}

// The value under `key`, or null when the event has none.
const json::Value* find(const Fields& fields, std::string_view key);

}  // namespace ev
}  // namespace vrel::engine
