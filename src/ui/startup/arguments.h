// The user interface's command line.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vrel::ui {

inline constexpr char kBackgroundArgument[] = "--background";
inline constexpr char kRepairArgument[] = "--repair-apple-iso";

struct UiArguments {
  // Anywhere: the main window starts hidden.
  bool background = false;
};

// `args` without the program's name, of a run that is not the keyboard repair (which takes the
// repair argument first); every other argument is ignored.
UiArguments parseArguments(std::span<const std::string> args);

}  // namespace vrel::ui
