// The version of this build of the user interface: its window title, the installation it
// checks, the versioned programs it starts and its crash reports name it.
#pragma once

namespace vrel::ui {

inline constexpr char kProductVersion[] = "0.6.37-preview";

}  // namespace vrel::ui
