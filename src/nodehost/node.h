// The node mode of the program: builds the engine, starts its watchdog, runs the engine beside
// the command channel, and ends with an exit code that tells the user interface why.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/pipe.h"
#include "nodehost/flags.h"
#include "nodehost/watchdog.h"

namespace vrel::nodehost {

inline constexpr std::string_view kDefaultDeviceName = "Ordinateur";
inline constexpr std::string_view kWatchdogFailurePrefix = "watchdog: ";
inline constexpr std::string_view kEngineStoppedPrefix = "engine stopped: ";

// Exit codes of the program; an internal failure of the main task is kCrashExitCode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWatchdogFailed = 2;

// The name the engine is built with: the flag when given, else the host name, else
// kDefaultDeviceName when the host name is blank or unreadable.
std::string deviceName(std::string_view flagName, const std::optional<std::string>& hostName);

// Runs the node with `input` as its command lines and `output` as its event lines; the exit
// code. `input` is closed at the end: nothing after the last command is read.
int runNode(const NodeFlags& flags, PipeReader& input, Writer& output);

// The same with the watchdog that `launch` starts.
using WatchdogLaunch = std::function<Result<StartingWatchdog>()>;
int runNode(const NodeFlags& flags, PipeReader& input, Writer& output, const WatchdogLaunch& launch);

}  // namespace vrel::nodehost
