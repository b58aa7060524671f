// The Windows node program under Wine, run as the user interface runs it: started by a Windows
// program that stands for the user interface (vrel-node-parent.exe) and relays its streams, its
// event lines read as they come. Wine starts each program apart from the one that starts it, so
// the node's own Linux process is found through /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "wine_process.h"

namespace vrel::interop {

// A node under Wine starts in a few seconds, many more on a loaded machine.
inline constexpr std::chrono::seconds kWineNodePatience{90};

// A process's arguments as /proc shows them; none once it has ended. Wine pads the arguments
// of its programs with empty ones.
std::vector<std::string> argumentsOf(pid_t pid);

// The Linux process on the host of `neighbour` whose program's path ends with `program` and
// that `match` (when given) accepts by its arguments. 0 when there is none.
pid_t programOn(pid_t neighbour, std::string_view program,
                const std::function<bool(const std::vector<std::string>&)>& match = nullptr);
// The same for the node program.
pid_t nodeProgramOn(pid_t neighbour, const std::function<bool(const std::vector<std::string>&)>& match);
// The node that the Windows program `parent` started.
pid_t nodeOf(pid_t parent);

// The Windows build's programs a test of the Windows node runs, named by the environment as
// scripts/test-windows sets it.
struct WindowsNodePrograms {
  std::string node;           // VREL_WINDOWS_NODE: vrel-sync-node.exe
  std::string parent;         // VREL_WINDOWS_NODE_PARENT: vrel-node-parent.exe
  std::string magnification;  // VREL_WINDOWS_MAGNIFICATION: the test's Magnification.dll
  std::string input;          // VREL_WINDOWS_INPUT_PROGRAM: vrel-wine-input.exe
};
// Them all, or why the test skips: one of them unset, or Wine missing.
Result<WindowsNodePrograms> windowsNodePrograms();

// One run of the Windows node program through its parent.
class WineNode {
 public:
  explicit WineNode(std::unique_ptr<WineProcess> process);
  // A node still running stops at the end of its input, as when the user interface goes; one
  // that does not is killed, so that none is left on the host for the next.
  ~WineNode();
  WineNode(WineNode&&) = default;
  WineNode(const WineNode&) = delete;
  WineNode& operator=(const WineNode&) = delete;

  WineProcess& process() { return *process_; }
  pid_t pid() const { return process_->pid(); }
  Result<void> send(std::string_view data) { return process_->send(data); }

  // The first event from line `from` on with this name that `match` accepts; its line goes to `at`.
  std::optional<json::Value> waitEvent(std::string_view name, size_t from = 0, size_t* at = nullptr,
                                       const std::function<bool(const json::Value&)>& match = nullptr,
                                       std::chrono::milliseconds limit = kWineNodePatience);
  size_t lineCount() { return process_->lineCount(); }
  std::optional<int> exitCode() { return process_->exitCode(kWineNodePatience); }
  std::vector<std::string> events() { return process_->output().linesAtEnd(); }
  std::vector<std::string> errors() { return process_->errors().linesAtEnd(); }
  std::string transcript() { return process_->transcript(); }

 private:
  std::unique_ptr<WineProcess> process_;
};

}  // namespace vrel::interop
