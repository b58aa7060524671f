#include "command/request.h"

#include <cmath>

#include <fmt/format.h>

#include "base/format.h"
#include "base/json.h"

namespace vrel::command {

namespace {

bool hasArrangement(const Request& r) {
  // A NaN is not 0, so it counts as set.
  return !r.Edge.empty() || r.ScreenOffset != 0 || r.ScreenLocalScale != 0 || r.ScreenRemoteScale != 0;
}

bool validJson(std::string_view text) {
  static constexpr json::Mode kAnyValue{.unknownKeys = json::UnknownKeys::kIgnore,
                                        .duplicates = json::Duplicates::kLastWins,
                                        .invalidUtf8 = json::InvalidUtf8::kReplace};
  return !text.empty() && json::parse(text, kAnyValue).has_value();
}

bool inRange(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

Result<void> validateSourceArrangement(const Request& r) {
  if (r.Edge != "top" && r.Edge != "left" && r.Edge != "right" && r.Edge != "bottom") {
    return Error("invalid source edge " + quote(r.Edge));
  }
  if (!inRange(r.ScreenOffset, -kMaxScreenOffset, kMaxScreenOffset)) {
    return Error("invalid screen offset " + formatFloat(r.ScreenOffset));
  }
  for (double scale : {r.ScreenLocalScale, r.ScreenRemoteScale}) {
    if (!inRange(scale, kMinScreenScale, kMaxScreenScale)) return Error("invalid screen scale " + formatFloat(scale));
  }
  return ok();
}

}  // namespace

Result<void> validateRequest(const Request& r) {
  if (r.Data.size() > kMaxDataBytes) return Error(std::string(kErrDataTooLarge));
  const bool keyboard = r.Type.starts_with("keyboard_");
  if (!r.Data.empty() && r.Type != "group_view" && !keyboard && !r.Type.starts_with("drag_")) {
    return Error(std::string(kErrUnexpectedData));
  }

  if (r.Type == "stop" || r.Type == "release_all") {
    if (hasArrangement(r)) return Error(std::string(kErrArrangementNotAllowed));
    return ok();
  }
  if (r.Type == "start_source") return validateSourceArrangement(r);
  if (r.Type == "group_view") {
    if (!r.Edge.empty() || r.Data.size() > kMaxGroupLayoutBytes || !validJson(r.Data)) {
      return Error(std::string(kErrGroupLayout));
    }
    return ok();
  }
  if (r.Type == "drag_offer" || r.Type == "drag_cancel" || r.Type == "drag_finished") {
    if (hasArrangement(r) || r.Data.size() > kMaxDragDataBytes || !validJson(r.Data)) {
      return Error(std::string(kErrDragCommand));
    }
    return ok();
  }
  if (r.Type == "keyboard_info") {
    if (hasArrangement(r)) return Error(std::string(kErrKeyboardArrangement));
    return ok();
  }
  if (r.Type == "keyboard_open" || r.Type == "keyboard_apply" || r.Type == "keyboard_close" ||
      r.Type == "keyboard_preview" || r.Type == "keyboard_profile") {
    if (hasArrangement(r)) return Error(std::string(kErrKeyboardArrangement));
    if (!validJson(r.Data)) return Error(std::string(kErrKeyboardData));
    return ok();
  }
  return Error("unsupported command " + quote(r.Type));
}

}  // namespace vrel::command
