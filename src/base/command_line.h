// A Windows child receives one command line, not a list of arguments: the C runtime of the
// child splits it again. These build the line that it splits back into exactly our list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel {

// One argument as the C runtime reads it back: as it is when it needs no quotes, otherwise in
// double quotes with each double quote and the backslashes before one (or before the closing
// quote) escaped.
std::string quoteWindowsArgument(std::string_view arg);

// The program in double quotes (the runtime reads the program's name without escapes, so it
// may hold no double quote) and each argument quoted, separated by spaces.
Result<std::string> windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

// The arguments of a command line after the program's name, split as the C runtime of the
// child splits them: the inverse of quoteWindowsArgument. For a parameter text that another
// program hands over whole, as ShellExecuteW's.
std::vector<std::string> splitWindowsArguments(std::string_view line);

// This program's own arguments in UTF-8, its name first. On Windows they are split again from
// the UTF-16 command line, as the C runtime splits it: the runtime's `argv` is in the code
// page, where a letter outside it is lost. (With the processes, in process_<system>.cpp.)
std::vector<std::string> programArguments(int argc, char** argv);
// The same without the program's name: what its flags are read from.
std::vector<std::string> programParameters(int argc, char** argv);

}  // namespace vrel
