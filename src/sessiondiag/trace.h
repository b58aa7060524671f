// One clipboard API trace: a record of one clipboard call the clipboard agent made (its begin
// and its end) or of one change it reported. The agent writes it, the node passes it on, the
// user interface records it in a diagnostic session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace vrel::sessiondiag {

// Operations, each standing for one call (or "change" for a reported change).
inline constexpr std::string_view kOpen = "open";                // OpenClipboard
inline constexpr std::string_view kClose = "close";              // CloseClipboard
inline constexpr std::string_view kEmpty = "empty";              // EmptyClipboard
inline constexpr std::string_view kGetData = "get_data";         // GetClipboardData
inline constexpr std::string_view kSetData = "set_data";         // SetClipboardData
inline constexpr std::string_view kGlobalSize = "global_size";   // GlobalSize
inline constexpr std::string_view kChange = "change";

inline constexpr std::string_view kBegin = "begin";
inline constexpr std::string_view kEnd = "end";
inline constexpr std::string_view kObserved = "observed";

// Categories of the clipboard owner's program.
inline constexpr std::string_view kOwnerArchicad = "archicad";
inline constexpr std::string_view kOwnerVrel = "vrel";
inline constexpr std::string_view kOwnerOther = "other";
inline constexpr std::string_view kOwnerUnknown = "unknown";

// Keys are written in the order of the members; those marked "omitted when zero" are left out
// when zero or empty.
struct Trace {
  WallTime utc{};             // "utc", RFC 3339
  uint32_t workerPid = 0;     // "worker_pid"
  uint64_t id = 0;            // begin and end of one call share it
  std::string operation;
  std::string phase;
  uint32_t ownerPid = 0;      // "owner_pid"; 0 without owner and for changes
  std::string owner;          // "" for changes
  uint32_t sequence = 0;
  uint32_t format = 0;                // omitted when zero
  std::vector<uint32_t> formats;      // omitted when empty; at most 64
  uint64_t bytes = 0;                 // omitted when zero
  int64_t count = 0;                  // omitted when zero
  int64_t durationMs = 0;             // "duration_ms", omitted when zero
  bool success = false;
  uint32_t errorCode = 0;             // "error_code", omitted when zero
  uint64_t dropped = 0;               // omitted when zero

  friend bool operator==(const Trace&, const Trace&) = default;
};

void encodeJson(json::Writer& w, const Trace& t);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Trace& t);

// The owner category of a program from its full image name (either separator): its base name,
// lower-cased, beginning with "archicad" or "vrel-", or any other; "unknown" for no name.
std::string_view ownerCategory(std::u16string_view imageName);

}  // namespace vrel::sessiondiag
