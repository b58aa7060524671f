#include "base/command_line.h"

namespace vrel {

std::string quoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a double quote: there each must be doubled.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

Result<std::string> windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
  if (program.find('"') != std::string_view::npos) return Error("start process: program path holds a double quote");
  std::string line = "\"";
  line.append(program);
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  return line;
}

}  // namespace vrel
