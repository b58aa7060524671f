// The log of the boxes a program shows, kept beside its injected input under the stand-in's
// control folder variable (win/control_endpoint.h), or in its desktop host's folder:
// "<folder>/<program>-<pid>.boxes.jsonl", one
// line per box as it opens, {"kind","caption","text","type","items","pid"} ("items": a menu's
// texts). A program whose only report is a box, as one started elevated for a single task,
// leaves it there after it ends. Attached programs keep theirs too.
#pragma once

#include <string>

#include "base/result.h"

namespace vrel::win {

class Desktop;

// Set to "1" for a program that nobody drives, as one the shell started elevated: its message
// boxes take their default button at once instead of waiting for a person.
inline constexpr const char* kUnattendedVariable = "VREL_WIN_UNATTENDED";

// Appends every box `desktop` shows from now on to "<folder>/<name>.boxes.jsonl".
Result<void> startBoxLog(Desktop& desktop, const std::string& folder, const std::string& name);

// From now on a message box without a scripted answer takes its default button.
void answerBoxesByDefault(Desktop& desktop);

// Starts the log of the process's desktop in the control folder variable's folder, else in
// the folder of the desktop host it is attached to; a failure is reported on standard error
// and leaves the program running without it. Answers boxes by default when
// kUnattendedVariable is "1".
void startBoxLogFromEnvironment(Desktop& desktop);

}  // namespace vrel::win
