#include "windows_host.h"

namespace vrel::interop {

Result<WineStage> openWineStage(size_t hosts) {
  auto x = XDisplay::open();
  if (!x) return wrap(x.error(), "no X display");
  auto made = e2e::LanHosts::create(hosts);
  if (!made) return wrap(made.error(), "no hosts");
  return WineStage{.x = std::move(*x), .hosts = std::move(*made)};
}

Result<std::unique_ptr<HeldDesktop>> HeldDesktop::start(WineServer& server, XDisplay& x, const std::string& netns,
                                                        const std::string& inputProgram) {
  const XPoint screen = x.screenSize();
  TRY(server.useVirtualDesktop(screen.x, screen.y));
  std::unique_ptr<HeldDesktop> held(new HeldDesktop());
  const std::string size = std::to_string(screen.x) + "x" + std::to_string(screen.y);
  held->desktop_ = TRY(WineProcess::start(server, "explorer.exe", {"/desktop=" + std::string(WineServer::kDesktopName) + "," + size},
                                          {.netns = netns}));
  held->desktop_->setEndWithin(std::chrono::milliseconds(0));
  if (auto shown = x.waitForWindow(WineServer::kDesktopWindow, kWinePrefixMade); !shown) {
    return wrap(shown.error(), "Wine's desktop never showed");
  }
  held->holder_ = TRY(WineProcess::start(server, inputProgram, {"watch nothing 3600"}, {.netns = netns}));
  held->holder_->setEndWithin(std::chrono::milliseconds(0));
  if (!held->holder_->waitLine("watching", 0, kWinePrefixMade)) {
    return Error("the desktop's holder did not start:\n" + held->holder_->transcript());
  }
  return held;
}

Result<std::unique_ptr<WindowsHost>> WindowsHost::create(WindowsNodePrograms programs, const std::string& prefix,
                                                         XDisplay& x, std::string netns, int dpi) {
  std::unique_ptr<WindowsHost> host(new WindowsHost(std::move(programs), prefix, std::move(netns)));
  TRY(host->server_.useDpi(dpi));
  // Wine 8.0 has no Magnification.dll: the node gets ours, which records its calls.
  TRY(host->server_.addSystemLibrary(host->programs_.magnification));
  host->desktop_ = TRY(HeldDesktop::start(host->server_, x, host->netns_, host->programs_.input));
  return host;
}

Result<std::unique_ptr<WineProcess>> WindowsHost::run(const std::string& exe, const std::vector<std::string>& args,
                                                      std::vector<std::pair<std::string, std::string>> env) {
  auto p = WineProcess::start(server_, exe, args, {.netns = netns_, .env = std::move(env), .input = true, .errors = true});
  if (!p) return wrap(p.error(), "start " + exe);
  return p;
}

Result<WineNode> WindowsHost::startNode(const std::string& dataFolder, const std::string& name,
                                        std::vector<std::string> flags,
                                        std::vector<std::pair<std::string, std::string>> env) {
  // Wine maps the Linux file system on drive Z:.
  std::vector<std::string> args = {programs_.node, "--data-dir", "Z:" + dataFolder, "--name", name};
  args.insert(args.end(), flags.begin(), flags.end());
  return WineNode(TRY(run(programs_.parent, args, std::move(env))));
}

Result<std::unique_ptr<WineProcess>> WindowsHost::watch(const std::string& kind, int seconds) {
  auto watcher = TRY(run(programs_.input, {"watch " + kind + " " + std::to_string(seconds)}));
  watcher->setEndWithin(std::chrono::milliseconds(0));
  if (watcher->waitLine("watching", 0, kWinePrefixMade) != kind) {
    return Error("the input tool never watched " + kind + ":\n" + watcher->transcript());
  }
  return watcher;
}

}  // namespace vrel::interop
