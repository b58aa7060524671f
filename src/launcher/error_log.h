// The launcher's only trace of a failure: "launcher-error.log" in the folder "Vrel Fernlink"
// of the local application-data folder, replaced at each failure.
#pragma once

#include <string>

#include "base/result.h"

namespace vrel::launcher {

inline constexpr char kErrorLogFolder[] = "Vrel Fernlink";
inline constexpr char kErrorLogFile[] = "launcher-error.log";

// "Vrel Fernlink" under the local application-data folder ($LOCALAPPDATA, else
// ~/.local/share), or under the temporary folder when there is none.
std::string errorLogFolder();

// Replaces the log with `text` and a line feed. The folder is made (0700) when missing and
// must then be a folder of this user that nobody else may write to: the temporary folder
// is shared, and the log is never written through a link.
Result<void> writeErrorLog(const std::string& text);

}  // namespace vrel::launcher
