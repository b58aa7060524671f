// vrel-update-client, shipped as "VrelSyncUpdater.exe": checks for, downloads and applies
// signed updates, one verb per run, and reports on standard output as one JSON line. Linux
// has no window subsystem to choose; it simply opens no window.
#include <string>
#include <vector>

#include "base/command_line.h"
#include "updateclient/config.h"
#include "updateclient/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = vrel::programParameters(argc, argv);
  return vrel::updateclient::run(args, vrel::updateclient::buildProgramConfig());
}
