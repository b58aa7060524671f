// One request of the command channel and its result, and the checks that both ends make of a
// request before it crosses the channel or reaches the engine.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace vrel::command {

inline constexpr size_t kMaxDataBytes = 65536;
inline constexpr size_t kMaxGroupLayoutBytes = 16384;
inline constexpr size_t kMaxDragDataBytes = 256;
inline constexpr double kMaxScreenOffset = 64;
inline constexpr double kMinScreenScale = 0.25;
inline constexpr double kMaxScreenScale = 4;

inline constexpr std::string_view kErrDataTooLarge = "keyboard command exceeds limit";
inline constexpr std::string_view kErrUnexpectedData = "unexpected command data";
inline constexpr std::string_view kErrArrangementNotAllowed = "screen arrangement is not allowed for this command";
inline constexpr std::string_view kErrKeyboardArrangement = "screen arrangement is not allowed for keyboard commands";
inline constexpr std::string_view kErrKeyboardData = "keyboard command requires valid data";
inline constexpr std::string_view kErrGroupLayout = "invalid group layout";
inline constexpr std::string_view kErrDragCommand = "invalid drag command";

struct Request {
  std::string Data{};  // one raw JSON value; empty when the request carries none
  std::string Type{};
  std::string Edge{};
  double ScreenOffset = 0;
  double ScreenLocalScale = 0;
  double ScreenRemoteScale = 0;

  bool operator==(const Request&) const = default;
};

struct Response {
  std::string Data{};  // one raw JSON value; empty when none
  bool Accepted = false;
  std::string Reason{};

  bool operator==(const Response&) const = default;
};

// The engine's answer to a validated request; the context bounds the whole exchange.
using Handler = std::function<Response(const Context& ctx, const Request& request)>;

// The error names the first rule that the request breaks.
Result<void> validateRequest(const Request& request);

}  // namespace vrel::command
