// The log of the boxes a program shows, kept beside its injected input under the stand-in's
// control folder variable (win/control_endpoint.h): "<folder>/<program>-<pid>.boxes.jsonl", one
// line per box as it opens, {"kind","caption","text","type","items","pid"} ("items": a menu's
// texts). A program whose only report is a box, as one started elevated for a single task,
// leaves it there after it ends. Attached programs keep theirs too.
#pragma once

#include <string>

#include "base/result.h"

namespace vrel::win {

class Desktop;

// Appends every box `desktop` shows from now on to "<folder>/<name>.boxes.jsonl".
Result<void> startBoxLog(Desktop& desktop, const std::string& folder, const std::string& name);

// Starts the log of the process's desktop when the control folder variable names a folder; a
// failure is reported on standard error and leaves the program running without it.
void startBoxLogFromEnvironment(Desktop& desktop);

}  // namespace vrel::win
