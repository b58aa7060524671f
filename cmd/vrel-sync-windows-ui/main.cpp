// vrel-sync-windows-ui: the desktop user interface. It runs on this process's desktop (the
// system's on Windows, the computer's simulated one on the stand-in's build) and starts the node
// beside it.
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/process.h"
#include "ui/startup/windows_ui.h"
#include "ui/update/update_runs.h"
#include "ui/version.h"
#include "updatefeed/settings.h"
#include "win/interface_desktop.h"
#include "win/user_storage.h"

int main(int argc, char** argv) {
  using namespace vrel;
  // Read before any thread starts, and gone from the environment the node inherits.
  std::string readyMarker = ui::takeUpdateReadyMarker();
  ui::UiOptions options{
      .args = programParameters(argc, argv),
      .node = {.update = updatefeed::buildUpdateSettings(),
               .productVersion = ui::kProductVersion,
               .localAppData = win::localAppDataFolder,
               .hostName = [] { return hostName().value_or(""); }},
      .readyMarker = std::move(readyMarker),
  };
  return ui::runProgram(win::processInterfaceDesktop(), std::move(options));
}
