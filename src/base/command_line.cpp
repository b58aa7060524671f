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

std::vector<std::string> splitWindowsArguments(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        size_t backslashes = 0;
        for (; i < line.size() && line[i] == '\\'; ++i) ++backslashes;
        if (i == line.size() || line[i] != '"') {
          arg.append(backslashes, '\\');
          continue;
        }
        // Before a double quote, pairs of backslashes are one each; an odd one escapes the quote.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
          ++i;
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // two double quotes inside quotes are one
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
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

std::vector<std::string> programParameters(int argc, char** argv) {
  std::vector<std::string> args = programArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace vrel
