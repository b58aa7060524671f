#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/process_detail.h"

namespace vrel::detail {

namespace {

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

Result<void> checkProcessOptions(const ProcessOptions& options) {
  if (options.program.empty()) return Error("start process: no program given");
  constexpr int kLastStandardStream = 2;
  const Stdio streams[3] = {options.input, options.output, options.errors};
  if (std::ranges::find(streams, Stdio::kFile) != std::end(streams) && options.file <= kLastStandardStream) {
    return Error("start process: no file descriptor above the standard streams given");
  }
  if (options.input == Stdio::kOutput || options.output == Stdio::kOutput) {
    return Error("start process: only the errors can follow the output");
  }
  bool nulInside = hasNul(options.program) || hasNul(options.workingDir) || std::ranges::any_of(options.args, hasNul);
  for (const auto& [name, value] : options.addedEnv) {
    if (name.empty() || name.find('=') != std::string::npos || hasNul(name)) {
      return Error(fmt::format("start process: invalid environment variable name \"{}\"", name));
    }
    nulInside = nulInside || hasNul(value);
  }
  // A NUL byte would silently cut the text the child receives.
  if (nulInside) return Error("start process: argument or environment value holds a NUL byte");
  return ok();
}

std::vector<std::string> childEnvironment(const std::vector<std::string_view>& inherited, const ProcessOptions& options,
                                          bool namesIgnoreCase) {
  std::vector<std::string> env;
  for (std::string_view text : inherited) {
    // Windows keeps the drives' current folders as "=C:=C:\\..." entries: the name starts after
    // the leading "=".
    std::string_view name = text.substr(0, text.find('=', 1));
    auto named = [&](std::string_view other) { return sameName(name, other, namesIgnoreCase); };
    bool replaced = std::ranges::any_of(options.addedEnv, [&](const auto& added) { return named(added.first); });
    bool removed = std::ranges::any_of(options.removedEnv, named);
    if (!replaced && !removed) env.emplace_back(text);
  }
  for (const auto& [name, value] : options.addedEnv) env.push_back(name + "=" + value);
  return env;
}

}  // namespace vrel::detail
