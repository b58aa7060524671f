// vrel-sync-node: the console program that does all the sharing, driven by the user interface
// through its standard streams. With --watchdog-pid it is instead the watchdog of another node.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/block_reuse.h"
#include "base/command_line.h"
#include "base/pipe.h"
#include "nodehost/flags.h"
#include "nodehost/main_guard.h"
#include "nodehost/node.h"
#include "nodehost/watchdog.h"

namespace {

void writeError(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

int main(int argc, char** argv) {
  using namespace vrel;
  using namespace vrel::nodehost;

  // Until the flags are read, a crash report goes to the default folder.
  installMainGuard({});
  // Clipboard texts of megabytes pass through it, encoded and decoded.
  reuseLargeBlocks();
  const std::vector<std::string> args = programParameters(argc, argv);

  auto parsed = parseFlags(args);
  if (!parsed) {
    writeError(parsed.error().text() + "\n" + usage());
    return kExitUsage;
  }
  if (!*parsed) {
    writeError(usage());
    return kExitOk;
  }
  const NodeFlags& flags = **parsed;
  installMainGuard(flags.dataDir);

  if (flags.watchdogPid > 0) {
    // A process id beyond 32 bits names no process; the watchdog then fails to open it.
    const auto pid = static_cast<uint32_t>(std::min<int64_t>(flags.watchdogPid, UINT32_MAX));
    return runWatchdog(pid, flags.watchdogReadyEvent) ? kExitOk : kExitWatchdogFailed;
  }

  auto input = standardInput();
  auto output = standardOutput();
  if (!input || !output) {
    writeError("standard streams: " + (input ? output.error() : input.error()).text() + "\n");
    return kExitFailed;
  }
  return runNode(flags, **input, **output);
}
