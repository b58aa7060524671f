#include "updateclient/command_line.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"

namespace vrel::updateclient {
namespace {

struct Flag {
  std::string_view name;
  std::string_view help;
  std::string* text = nullptr;      // a text flag writes here
  std::int64_t* number = nullptr;  // an integer flag here
};

Error flagError(std::string text) { return Error::of(kFlagError, std::move(text)); }

Result<void> assign(const Flag& flag, std::string_view value) {
  if (flag.text != nullptr) {
    *flag.text = std::string(value);
    return ok();
  }
  std::int64_t n = 0;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data() + (value.starts_with('+') ? 1 : 0), end, n);
  if (ec == std::errc::result_out_of_range) {
    return flagError(fmt::format("invalid value {} for flag --{}: value out of range", quote(value), flag.name));
  }
  if (ec != std::errc() || stop != end || value.empty()) {
    return flagError(fmt::format("invalid value {} for flag --{}: parse error", quote(value), flag.name));
  }
  *flag.number = n;
  return ok();
}

// Every argument must be a defined flag with its value; a repeated flag keeps its last value.
Result<void> parseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "-help") return flagError("flag: help requested");
    if (!arg.starts_with("--")) return flagError(fmt::format("unexpected argument {}", quote(arg)));
    const std::string_view body = arg.substr(2);
    const size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    if (name.empty() || name.starts_with('-')) return flagError(fmt::format("bad flag syntax: {}", arg));
    const auto flag = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
    if (flag == flags.end()) return flagError(fmt::format("flag provided but not defined: --{}", name));
    if (eq != std::string_view::npos) {
      TRY(assign(*flag, body.substr(eq + 1)));
    } else if (i + 1 < args.size()) {
      TRY(assign(*flag, args[++i]));
    } else {
      return flagError(fmt::format("flag needs an argument: --{}", name));
    }
  }
  return ok();
}

std::vector<Flag> flagsOf(CheckCommand& c) {
  return {{"data-dir", "application data directory", &c.dataDir},
          {"platform", "artifact platform", &c.platform},
          {"current-version", "installed version", &c.currentVersion}};
}

std::vector<Flag> flagsOf(DownloadCommand& c) {
  return {{"manifest-url", "verified manifest URL", &c.manifestURL},
          {"platform", "artifact platform", &c.platform},
          {"destination", "archive destination", &c.destination}};
}

std::vector<Flag> flagsOf(ApplyCommand& c) {
  return {{"archive", "verified update archive", &c.archive},
          {"current", "current app bundle or installation directory", &c.current},
          {"pid", "UI process to wait for", nullptr, &c.pid}};
}

// Runs `fn` on a fresh command of the verb's type; false for an unknown verb.
template <typename Fn>
bool withVerb(std::string_view verb, Fn&& fn) {
  if (verb == "check") return fn(CheckCommand{}), true;
  if (verb == "download") return fn(DownloadCommand{}), true;
  if (verb == "apply") return fn(ApplyCommand{}), true;
  return false;
}

}  // namespace

Result<Command> parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return Error(kErrMissingCommand);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  std::optional<Result<Command>> parsed;
  const bool known = withVerb(args[0], [&](auto command) {
    if (auto flags = parseFlags(flagsOf(command), rest); !flags) {
      parsed.emplace(std::move(flags).error());
    } else {
      parsed.emplace(std::move(command));
    }
  });
  if (!known) return Error(fmt::format("unknown updater command {}", quote(args[0])));
  return std::move(*parsed);
}

std::string usageText(std::string_view verb) {
  std::string text;
  withVerb(verb, [&](auto command) {
    text = fmt::format("Usage: vrel-update-client {} [flags]\n", verb);
    for (const Flag& flag : flagsOf(command)) {
      std::string line = fmt::format("  --{} {}", flag.name, flag.number != nullptr ? "int" : "string");
      // A long flag keeps two spaces before its help rather than running into it.
      text += fmt::format("{:<{}}{}", line, std::max<size_t>(24, line.size() + 2), flag.help);
      if (flag.text != nullptr && !flag.text->empty()) text += fmt::format(" (default {})", quote(*flag.text));
      text += '\n';
    }
  });
  return text;
}

}  // namespace vrel::updateclient
