// Texts of the target role, where a peer drives this computer through the adapter.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrel::adapter {

inline constexpr std::string_view kTargetInputTracked = "cannot enter target while input is tracked";
inline constexpr std::string_view kTargetAlreadyActive = "Windows mouse target is already active";
inline constexpr std::string_view kMoveOutsideSession = "Windows target movement received outside an active session";
inline constexpr std::string_view kButtonOutsideSession = "Windows target button received outside an active session";
inline constexpr std::string_view kWheelOutsideSession = "Windows target wheel received outside an active session";
inline constexpr std::string_view kKeyOutsideSession =
    "Windows target keyboard event received outside an active session";
inline constexpr std::string_view kTextOutsideSession = "Windows text event outside an active session";
inline constexpr std::string_view kActionOutsideSession = "Windows keyboard action outside an active session";
inline constexpr std::string_view kInvalidTextCorrection = "invalid keyboard text correction";
inline constexpr std::string_view kUnsupportedAction = "unsupported keyboard action";

// The injected pointer enters this far inside the return edge.
inline constexpr int32_t kTargetEntryInset = 2;

}  // namespace vrel::adapter
