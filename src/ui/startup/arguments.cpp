#include "ui/startup/arguments.h"

#include <algorithm>

namespace vrel::ui {

UiArguments parseArguments(std::span<const std::string> args) {
  UiArguments parsed;
  if (!args.empty() && args.front() == kRepairArgument) {
    parsed.repair = true;
    parsed.repairArguments.assign(args.begin(), args.end());
    return parsed;
  }
  parsed.background = std::ranges::find(args, std::string(kBackgroundArgument)) != args.end();
  return parsed;
}

}  // namespace vrel::ui
