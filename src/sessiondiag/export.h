// Exporting a session folder as a zip archive with a French read-me.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::sessiondiag {

// The read-me, first entry of every export.
extern const std::string_view kReadMeText;

// Writes "LIRE-MOI.txt", then every segment and "recording-error.txt" of `dir` in name order,
// into the new file `destination` (0600; an existing file is left untouched and fails). Each
// file is copied up to the size it had when it was opened, so a running session can be
// exported. On failure nothing of the archive is left.
Result<void> Export(const std::string& dir, const std::string& destination);

}  // namespace vrel::sessiondiag
