// The child record: which user interface a launcher started during an update, so that the
// update client can stop that process when it rolls the update back.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace vrel::launcher {

// Set by the update client for the launcher: when set and not empty, where to write the record.
inline constexpr char kChildRecordVariable[] = "VREL_DARIRO_UPDATE_CHILD_PID";

struct LaunchRecord {
  std::int64_t pid = 0;  // the user interface just started
  std::string version{};  // the install state's version

  friend bool operator==(const LaunchRecord&, const LaunchRecord&) = default;
};

void encodeJson(json::Writer& w, const LaunchRecord& r);
// Lenient, as the update client reads it: other keys are ignored.
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, LaunchRecord& r);

// {"pid":…,"version":…} and a line feed.
std::string childRecordText(const LaunchRecord& record);

// Creates or truncates `path` (mode 0600 when created) with the record.
Result<void> writeChildRecord(const std::string& path, const LaunchRecord& record);

}  // namespace vrel::launcher
