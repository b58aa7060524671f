// The user interface program of one computer as a person starts it: from a signed test
// installation of this build, with the real node and clipboard agent it starts itself, inside
// one host's namespace (or this one), on the computer's simulated desktop, a desktop host
// started before it and driven through that host's control endpoint.
#pragma once

#include <chrono>
#include <optional>
#include <sys/types.h>
#include <string>

#include "base/process.h"
#include "desktop_control.h"
#include "node_process.h"

namespace vrel::e2e {

// Lays out an installation of this build's interface, node and agent in `folder`, signed with
// the test key; several computers may run the one installation. `node`: another program in the
// node's place (a scripted one). Throws on a failure.
void installInterface(const std::string& folder, const std::string& node = VREL_NODE_PROGRAM);

// The interface's program file in the installation in `app`.
std::string interfaceProgram(const std::string& app);

// The files named `name` anywhere under `folder`.
std::vector<std::string> filesNamed(const std::string& folder, const std::string& name);

class InterfaceProcess {
 public:
  // Runs the interface of the installation in `app` with its local data, roaming folder and
  // desktop under `folder`, and `machine` as its machine identifier; in `netns` unless empty.
  InterfaceProcess(const std::string& app, const std::string& netns, const std::string& folder,
                   const std::string& machine);
  InterfaceProcess(const InterfaceProcess&) = delete;
  InterfaceProcess& operator=(const InterfaceProcess&) = delete;
  // Quits through "Quitter complètement"; kills the interface when that does not end it.
  ~InterfaceProcess();

  DesktopControl& desktop() { return *desktop_; }
  // The main window, once the interface shows it (0 when it never did).
  uint64_t mainWindow() const { return main_; }
  pid_t pid() const { return process_.pid(); }
  // The node the interface runs now, or 0.
  pid_t nodePid() const;
  // The folder the node keeps its data in.
  std::string dataFolder() const;
  // The interface's log file as far as it is written.
  std::string log() const;
  // Waits up to `limit` for the interface to end by itself; false when it still runs.
  bool endsWithin(std::chrono::milliseconds limit);

  // Clicks the control `id` of the main window, as a person does.
  Result<void> click(int id);
  // What the main window's control `id` shows.
  Result<json::Value> control(int id);
  // The interface's top-level windows of class `className`.
  Result<std::vector<json::Value>> windows(std::string_view className);
  // The text of the message box the interface shows, once it shows one within `limit`, after
  // the person clicked its button `button` (IDOK 1, IDYES 6).
  Result<std::string> answerBox(int button, std::chrono::milliseconds limit = kPatience);

 private:
  const std::string folder_;
  Process desktopHost_;  // ends after the interface
  Process process_;
  std::optional<DesktopControl> desktop_;
  uint64_t main_ = 0;
};

}  // namespace vrel::e2e
