// The wait for the new user interface's update-ready marker, which it writes once its node
// has started.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace vrel::updateclient {

inline constexpr char kReadyVariable[] = "VREL_DARIRO_UPDATE_READY";

inline constexpr char kErrMarkerMismatch[] = "readiness marker did not match target version";
inline constexpr char kErrMarkerNotReceived[] = "engine_ready marker not received";  // ": cause" or " before timeout"

// The members of the marker that count; read leniently.
struct ReadyRecord {
  std::int64_t pid = 0;
  std::string version{};
};
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ReadyRecord& r);

// Polls `markerPath` every `poll` until it names `targetVersion` exactly with a positive pid.
// A missing file is no failure; other content, or a file that cannot be read, is
// remembered for the error at the end of `limit`.
Result<void> waitForReady(const std::string& targetVersion, const std::string& markerPath, Duration limit,
                          Duration poll, const Clock& clock);

}  // namespace vrel::updateclient
