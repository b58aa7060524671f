// vrel-clipboard-agent: the process that reads and writes the clipboard for its node, driven
// through request lines on its standard input; replies and events go to its standard output.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/block_reuse.h"
#include "base/command_line.h"
#include "base/pipe.h"
#include "base/process.h"
#include "clipboardagent/agent.h"
#include "win/program_desktop.h"

int main(int argc, char** argv) {
  using namespace vrel;
  // Each text of megabytes passes through several buffers of its size.
  reuseLargeBlocks();
  const std::vector<std::string> args = programArguments(argc, argv);
  clipboardagent::AgentOptions options;
  // --json-agent, which the node passes too, changes nothing.
  options.parentPid = clipboardagent::parentPidFromArguments(args);
  options.currentParent = [] { return static_cast<int64_t>(parentProcessId()); };

  auto input = standardInput();
  auto output = standardOutput();
  if (!input || !output) return clipboardagent::kExitStartFailed;
  const int code = clipboardagent::runAgent(win::processDesktop(), **input, **output, options);
  // A trace writer stuck on an output nobody reads must not hold the process.
  std::_Exit(code);
}
