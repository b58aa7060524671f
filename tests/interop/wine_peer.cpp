#include "wine_peer.h"

#include <unistd.h>

#include "lan_hosts.h"

namespace vrel::interop {

namespace {

// Debian keeps its Wine loader and server out of PATH.
constexpr const char* kWineFolder = "/usr/lib/wine";

std::vector<std::pair<std::string, std::string>> wineEnv(const std::string& prefix) {
  // No prompt for the .NET and browser engines, which a new prefix would otherwise ask for.
  return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

// Runs the prefix's Wine server with `flag` to its end: "-k" ends the server and every
// program on the prefix, "-w" waits until the server has gone.
void wineserver(const std::string& prefix, const std::string& flag) {
  auto p = Process::start({.program = std::string(kWineFolder) + "/wineserver", .args = {flag}, .addedEnv = wineEnv(prefix)});
  if (!p) return;
  if (!p->wait(Deadline::after(systemClock(), std::chrono::seconds(60)))) (void)p->kill();
}

}  // namespace

std::string wineProgram() {
  const std::string path = std::string(kWineFolder) + "/wine64";
  return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

Result<std::unique_ptr<WinePeer>> WinePeer::start(const std::string& exe, const std::string& netns,
                                                  const std::string& prefix, const std::string& dataFolder,
                                                  const std::string& name,
                                                  const std::vector<std::string>& steps) {
  if (wineProgram().empty()) return Error("Wine is not installed (no " + std::string(kWineFolder) + "/wine64)");
  // A server an earlier run left behind may live in a namespace that is gone.
  wineserver(prefix, "-k");
  wineserver(prefix, "-w");
  // Wine maps the Linux file system on drive Z:.
  std::vector<std::string> args{"netns", "exec", netns, wineProgram(), exe, "--data-dir", "Z:" + dataFolder,
                                "--name", name};
  args.insert(args.end(), steps.begin(), steps.end());
  Process process = TRY(Process::start({
      .program = e2e::ipProgram(),
      .args = std::move(args),
      .addedEnv = wineEnv(prefix),
      .output = Stdio::kPipe,
      .errors = Stdio::kInherit,
  }));
  return std::unique_ptr<WinePeer>(new WinePeer(prefix, std::move(process)));
}

WinePeer::WinePeer(std::string prefix, Process process)
    : prefix_(std::move(prefix)), process_(std::move(process)), output_(process_.output(), std::chrono::seconds(60)) {}

WinePeer::~WinePeer() {
  if (!process_.wait(Deadline::after(systemClock(), std::chrono::seconds(20)))) (void)process_.kill();
  (void)process_.wait();
  wineserver(prefix_, "-k");
  wineserver(prefix_, "-w");
}

std::optional<std::string> WinePeer::waitLine(const std::string& prefix, size_t from,
                                              std::chrono::milliseconds limit, size_t* at) {
  const std::string head = prefix + " ";
  const int found = output_.waitFor([&](const std::string& line) { return line.starts_with(head); }, from, limit);
  if (found < 0) return std::nullopt;
  if (at != nullptr) *at = static_cast<size_t>(found);
  return output_.lines()[static_cast<size_t>(found)].substr(head.size());
}

size_t WinePeer::lineCount() { return output_.lines().size(); }

std::string WinePeer::transcript() {
  std::string all;
  for (const std::string& line : output_.lines()) all += line + "\n";
  return all;
}

}  // namespace vrel::interop
