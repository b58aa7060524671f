// The child program of the guard's tests, the same on every system: a main task that installs
// the node's guard and fails inside, as the node's would.
//
// nodehost_guard_child <data-dir> <failure> [<release>]
//   failure: out_of_range, runtime_error or int (what is thrown)
//   release: hang (a release that never returns) or a file the release writes
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "nodehost/main_guard.h"

[[gnu::noipa]] void fail(const std::string& failure) {
  if (failure == "out_of_range") throw std::out_of_range("boom: index out of range");
  if (failure == "runtime_error") throw std::runtime_error("boom");
  throw 42;
}

// Kept whole (not inlined, not known to end in a throw) and outside any anonymous namespace,
// so that the report's stack names it.
[[gnu::noipa]] void failInsideMainTask(const std::string& failure) noexcept { fail(failure); }

int main(int argc, char** argv) {
  using namespace vrel;
  const std::vector<std::string> args = programParameters(argc, argv);
  if (args.size() < 2) return 2;
  nodehost::installMainGuard(args[0]);
  if (args.size() > 2 && args[2] == "hang") {
    nodehost::setCrashRelease([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
  } else if (args.size() > 2) {
    nodehost::setCrashRelease([marker = args[2]] { std::ofstream(marker) << "released"; });
  }
  failInsideMainTask(args[1]);
  return 0;
}
