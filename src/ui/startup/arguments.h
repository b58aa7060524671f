// The user interface's command line.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vrel::ui {

inline constexpr char kBackgroundArgument[] = "--background";
inline constexpr char kRepairArgument[] = "--repair-apple-iso";

struct UiArguments {
  // The keyboard repair mode: only as the first argument; it gets every argument after the
  // program's name.
  bool repair = false;
  std::vector<std::string> repairArguments;
  // Anywhere: the main window starts hidden.
  bool background = false;
};

// `args` without the program's name; every other argument is ignored.
UiArguments parseArguments(std::span<const std::string> args);

}  // namespace vrel::ui
