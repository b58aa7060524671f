#include "windows_host.h"

namespace vrel::interop {

Result<std::unique_ptr<WindowsHost>> WindowsHost::create(WindowsNodePrograms programs, const std::string& prefix,
                                                         XPoint screen, std::string netns) {
  std::unique_ptr<WindowsHost> host(new WindowsHost(std::move(programs), prefix, std::move(netns)));
  TRY(host->server_.useVirtualDesktop(screen.x, screen.y));
  // Wine 8.0 has no Magnification.dll: the node gets ours, which records its calls.
  TRY(host->server_.addSystemLibrary(host->programs_.magnification));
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
