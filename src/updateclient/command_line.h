// The update client's command line: a verb, then its flags, each written "--name value" or
// "--name=value".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace vrel::updateclient {

// A flag the verb does not define, a value missing or malformed, or a stray argument; the
// program then also writes the verb's usage on standard error.
inline constexpr ErrorKind kFlagError{"flag error"};

inline constexpr char kErrMissingCommand[] = "missing updater command";
inline constexpr char kDefaultPlatform[] = "windows-amd64";

struct CheckCommand {
  std::string dataDir{};  // accepted, not used
  std::string platform = kDefaultPlatform;
  std::string currentVersion{};
};

struct DownloadCommand {
  std::string manifestURL{};
  std::string platform = kDefaultPlatform;
  std::string destination{};
};

struct ApplyCommand {
  std::string archive{};
  std::string current{};
  std::int64_t pid = 0;
};

using Command = std::variant<CheckCommand, DownloadCommand, ApplyCommand>;

// The verb and its flags as written; the verbs' own rules (required flags) are theirs.
// "missing updater command", "unknown updater command %q", or an error of kFlagError.
Result<Command> parseCommandLine(const std::vector<std::string>& args);

// The verb's flags with their help texts, for standard error; empty for an unknown verb.
std::string usageText(std::string_view verb);

}  // namespace vrel::updateclient
