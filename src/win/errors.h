// System error codes of the stand-in. A failing call returns an Error of the code's kind, whose
// text is the system's message for it; `errorCode` gives the number back through any wrapping.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"

namespace vrel::win {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_BAD_LENGTH = 24;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr uint32_t ERROR_DISCARDED = 157;
inline constexpr uint32_t ERROR_NOT_LOCKED = 158;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_NOT_OWNER = 288;
inline constexpr uint32_t ERROR_INVALID_ADDRESS = 487;
inline constexpr uint32_t ERROR_KEY_DELETED = 1018;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr uint32_t ERROR_INVALID_HOOK_HANDLE = 1404;
inline constexpr uint32_t ERROR_TLW_WITH_WSCHILD = 1406;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr uint32_t ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
inline constexpr uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr uint32_t ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr uint32_t ERROR_HOTKEY_NOT_REGISTERED = 1419;
inline constexpr uint32_t ERROR_INVALID_HOOK_FILTER = 1426;
inline constexpr uint32_t ERROR_GLOBAL_ONLY_HOOK = 1429;
inline constexpr uint32_t ERROR_INVALID_THREAD_ID = 1444;
inline constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr uint32_t ERROR_INVALID_OPERATION = 4317;

// The error a failing call returns: the code's kind with the system's text ("Access is
// denied."). Every code above is known; another code is a programming fault and throws
// std::invalid_argument, so a test cannot inject an error no caller could recognise.
Error systemError(uint32_t code);

// The code of the system error that `err` is or wraps, if any.
std::optional<uint32_t> errorCode(const Error& err);

// True when `code` is one of the codes above.
bool knownErrorCode(uint32_t code);

}  // namespace vrel::win
