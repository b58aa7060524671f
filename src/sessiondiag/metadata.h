// What of the user interface's events and log lines may go into a diagnostic session: names,
// states, counts and short words; never clipboard content, key strokes or paths.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vrel::sessiondiag {

struct Metadata {
  std::string event;
  std::map<std::string, json::Value> data;  // written with sorted keys
};

// The recordable part of a decoded node event, or nothing for an event that is not recorded.
std::optional<Metadata> DariroMetadata(const json::Value& v);

// {"category", "level"} of a warning or error log line; nothing for other levels. The message
// only chooses the category and is never returned.
std::optional<std::map<std::string, std::string>> LogCategory(std::string_view level, std::string_view message);

}  // namespace vrel::sessiondiag
