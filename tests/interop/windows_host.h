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
#include "lan_hosts.h"
#include "wine_node.h"
#include "wine_process.h"
#include "x_display.h"

namespace vrel::interop {

// What a test of Windows programs stands on: the X display Wine's desktop covers and `hosts`
// hosts on the network, or why there are none.
struct WineStage {
  std::unique_ptr<XDisplay> x;
  std::unique_ptr<e2e::LanHosts> hosts;
};
Result<WineStage> openWineStage(size_t hosts);

// Wine's desktop of a prefix, started on its own before any program of the tests, shown on the
// X display, and held open by an idle program until this ends, since Wine closes it after its
// last program. A program that starts the desktop itself waits for it only so long: on a
// loaded machine it goes on without it, its cursor placed at 400, 300 reads 0, 0, and the
// desktop's X window may never show.
class HeldDesktop {
 public:
  // Makes the desktop of `server`'s prefix cover the X display `x` (WineServer::
  // useVirtualDesktop, which ends the server) and starts it on `netns`; `inputProgram` is the
  // Windows build's vrel-wine-input.exe.
  static Result<std::unique_ptr<HeldDesktop>> start(WineServer& server, XDisplay& x, const std::string& netns,
                                                    const std::string& inputProgram);
  HeldDesktop(const HeldDesktop&) = delete;
  HeldDesktop& operator=(const HeldDesktop&) = delete;
  // Ends the holder, then the desktop.
  ~HeldDesktop() = default;

 private:
  HeldDesktop() = default;

  std::unique_ptr<WineProcess> desktop_, holder_;
};

class WindowsHost {
 public:
  // Prepares `prefix` and starts its server on `netns` with Wine's desktop held over the whole
  // X display `x`, so X coordinates are the desktop's, its screen at `dpi`.
  static Result<std::unique_ptr<WindowsHost>> create(WindowsNodePrograms programs, const std::string& prefix,
                                                     XDisplay& x, std::string netns, int dpi = 96);
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;
  // Ends the desktop, the server and every program of it.
  ~WindowsHost() = default;

  const WindowsNodePrograms& programs() const { return programs_; }
  const std::string& netns() const { return netns_; }
  const std::string& prefix() const { return server_.prefix(); }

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
  std::unique_ptr<HeldDesktop> desktop_;
};

}  // namespace vrel::interop
