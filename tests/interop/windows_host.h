// A Windows computer under Wine on one host: its prefix's desktop over the whole X screen, the
// test's Magnification.dll in place of the one Wine 8.0 lacks, and the Windows build's programs
// run there: the node as the user interface runs it, and the input tool watching the desktop.
// The sharing test and the pointer benchmark meet the Windows node through it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "wine_node.h"
#include "wine_process.h"
#include "x_display.h"

namespace vrel::interop {

class WindowsHost {
 public:
  // Prepares `prefix` for an X screen of `screen`, which must be the display's size: Wine's
  // desktop covers it, so X coordinates are the desktop's. The prefix's server starts with the
  // first program run, on `netns`.
  static Result<std::unique_ptr<WindowsHost>> create(WindowsNodePrograms programs, const std::string& prefix,
                                                     XPoint screen, std::string netns);
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;
  // Ends the server and every program of it.
  ~WindowsHost() = default;

  const WindowsNodePrograms& programs() const { return programs_; }
  const std::string& netns() const { return netns_; }

  // Runs `exe` with `args` there, its input on a pipe and its errors collected apart.
  Result<std::unique_ptr<WineProcess>> run(const std::string& exe, const std::vector<std::string>& args,
                                           std::vector<std::pair<std::string, std::string>> env = {});
  // The node started by its parent's stand-in with its data in the Linux folder `dataFolder`.
  Result<WineNode> startNode(const std::string& dataFolder, const std::string& name,
                             std::vector<std::string> flags = {},
                             std::vector<std::pair<std::string, std::string>> env = {});
  // The input tool watching `kind` ("keys", "hooks", "moves") for `seconds`, once in place.
  Result<std::unique_ptr<WineProcess>> watch(const std::string& kind, int seconds);

 private:
  WindowsHost(WindowsNodePrograms programs, const std::string& prefix, std::string netns)
      : programs_(std::move(programs)), netns_(std::move(netns)), server_(prefix) {}

  const WindowsNodePrograms programs_;
  const std::string netns_;
  WineServer server_;
};

}  // namespace vrel::interop
