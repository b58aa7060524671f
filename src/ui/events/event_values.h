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

inline std::optional<double> numberOf(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr ? value->asNumber() : std::nullopt;
}

}  // namespace vrel::ui
