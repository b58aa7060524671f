// vrel-update-client, shipped as "VrelSyncUpdater.exe": checks for, downloads and applies
// signed updates, one verb per run, and reports on standard output as one JSON line. Linux
// has no window subsystem to choose; it simply opens no window.
#include <algorithm>
#include <string>
#include <vector>

#include "updateclient/config.h"
#include "updateclient/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  return vrel::updateclient::run(args, vrel::updateclient::buildProgramConfig());
}
