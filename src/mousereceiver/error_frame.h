// What the sender is told in the "error" frame when a session ends on a fault.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vrel::mousereceiver {

// The longest "detail" sent, in bytes.
inline constexpr size_t kErrorDetailBytes = 240;

// End of stream, cancellation or a closed connection, at any depth: the sender needs no reason.
bool cleanEnd(const Error& err);

// The frame's code from the first of a fixed list of words found in the error's texts.
std::string_view errorFrameCode(const Error& err);

// The error's text on one line, cut to kErrorDetailBytes bytes (a split character is left for
// the frame writer to replace).
std::string errorFrameDetail(const Error& err);

}  // namespace vrel::mousereceiver
