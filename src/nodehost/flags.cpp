#include "nodehost/flags.h"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "base/format.h"

namespace vrel::nodehost {
namespace {

using TextField = std::string NodeFlags::*;
using IntegerField = int64_t NodeFlags::*;

struct FlagSpec {
  std::string_view name;
  std::variant<TextField, IntegerField> field;
  std::string_view help;
};

constexpr FlagSpec kFlags[] = {
    {"watchdog-pid", &NodeFlags::watchdogPid, "internal independent watchdog mode"},
    {"watchdog-ready-event", &NodeFlags::watchdogReadyEvent, "internal watchdog readiness event"},
    {"data-dir", &NodeFlags::dataDir, "private per-user state directory"},
    {"name", &NodeFlags::name, "device display name"},
    {"platform", &NodeFlags::platform, "platform identity"},
    {"listen", &NodeFlags::listen, "LAN control listener"},
    {"mouse-agent", &NodeFlags::mouseAgent, "native mouse agent path"},
    {"clipboard-agent", &NodeFlags::clipboardAgent, "isolated clipboard agent path"},
    {"parent-pid", &NodeFlags::parentPid, "parent UI process to monitor"},
};

const FlagSpec* findFlag(std::string_view name) {
  for (const FlagSpec& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// A decimal integer with an optional sign, in the 64-bit range.
std::optional<int64_t> parseInteger(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<void> setFlag(NodeFlags& flags, const FlagSpec& flag, std::string_view value) {
  if (const auto* text = std::get_if<TextField>(&flag.field)) {
    flags.**text = std::string(value);
    return ok();
  }
  auto number = parseInteger(value);
  if (!number) return Error(fmt::format("invalid value {} for flag -{}: parse error", quote(value), flag.name));
  flags.*std::get<IntegerField>(flag.field) = *number;
  return ok();
}

}  // namespace

Result<std::optional<NodeFlags>> parseFlags(std::span<const std::string> args) {
  NodeFlags flags;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return Error(fmt::format("unexpected argument {}", quote(arg)));
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() && arg == "--") return Error("unexpected argument \"--\"");
    if (body.empty() || body[0] == '-' || body[0] == '=') return Error(fmt::format("bad flag syntax: {}", arg));

    std::string_view name = body;
    std::optional<std::string_view> value;
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    const FlagSpec* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "h" || name == "help") return std::optional<NodeFlags>();
      return Error(fmt::format("flag provided but not defined: -{}", name));
    }
    if (!value) {
      if (i + 1 == args.size()) return Error(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    TRY(setFlag(flags, *flag, *value));
  }
  return std::optional<NodeFlags>(std::move(flags));
}

std::string usage() {
  const NodeFlags defaults;
  std::string text = fmt::format("Usage of {}:\n", kProgramName);
  for (const FlagSpec& flag : kFlags) {
    std::string defaultText;
    if (const auto* field = std::get_if<TextField>(&flag.field)) {
      if (!(defaults.**field).empty()) defaultText = fmt::format(" (default {})", quote(defaults.**field));
      text += fmt::format("  -{} string\n    \t{}{}\n", flag.name, flag.help, defaultText);
    } else {
      int64_t value = defaults.*std::get<IntegerField>(flag.field);
      if (value != 0) defaultText = fmt::format(" (default {})", value);
      text += fmt::format("  -{} int\n    \t{}{}\n", flag.name, flag.help, defaultText);
    }
  }
  return text;
}

}  // namespace vrel::nodehost
