// What a crash report of any of our programs says of a caught failure: its text, the stack
// it was caught on, and the report's file name.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vrel {

// "crash-YYYYMMDD-HHMMSS.mmm-<component>.txt" in local time; names sort by time.
std::string crashFileName(WallTime when, std::string_view component);

// The calling thread's stack, one frame a line, each ending in CR LF.
std::string currentStackTrace();

// The failure's text: what() of a standard exception, the type's name of any other.
std::string failureText(std::exception_ptr failure);

}  // namespace vrel
