#include "ui/startup/arguments.h"

#include <algorithm>

namespace vrel::ui {

UiArguments parseArguments(std::span<const std::string> args) {
  UiArguments parsed;
  parsed.background = std::ranges::find(args, std::string(kBackgroundArgument)) != args.end();
  return parsed;
}

}  // namespace vrel::ui
