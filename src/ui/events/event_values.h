// Readers of the values of a decoded event: a value of another type counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vrel::ui {

inline std::string textOf(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
}

inline std::optional<bool> flagOf(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr ? value->asBool() : std::nullopt;
}

// A record of an event read ignoring keys it does not know; none when it cannot be read.
template <typename T>
std::optional<T> readEventRecord(const json::Value& value) {
  json::Mode lenient;
  lenient.unknownKeys = json::UnknownKeys::kIgnore;
  T out{};
  if (!json::decodeValue(value, lenient, out)) return std::nullopt;
  return out;
}

inline std::optional<double> numberOf(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr ? value->asNumber() : std::nullopt;
}

}  // namespace vrel::ui
