#include "wine_process.h"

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

constexpr auto kWineWait = std::chrono::minutes(2);

// Runs the prefix's Wine server with `flag` to its end: "-k" ends the server and every
// program on the prefix, "-w" waits until the server has gone.
void wineserver(const std::string& prefix, const std::string& flag) {
  auto p = Process::start({.program = std::string(kWineFolder) + "/wineserver", .args = {flag}, .addedEnv = wineEnv(prefix)});
  if (!p) return;
  if (!p->wait(Deadline::after(systemClock(), kWineWait))) (void)p->kill();
}

// Runs Wine's own `args` (a built-in program) on `prefix` to its end.
Result<void> wine(const std::string& prefix, const std::vector<std::string>& args) {
  Process p = TRY(Process::start({.program = wineProgram(), .args = args, .addedEnv = wineEnv(prefix)}));
  auto status = p.wait(Deadline::after(systemClock(), kWineWait));
  if (!status) {
    (void)p.kill();
    return wrap(status.error(), "wine " + args.front());
  }
  if (!status->success()) return Error("wine " + args.front() + ": " + status->text());
  return {};
}

}  // namespace

std::string wineProgram() {
  const std::string path = std::string(kWineFolder) + "/wine64";
  return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

WineServer::WineServer(std::string prefix) : prefix_(std::move(prefix)) {
  // A server an earlier run left behind may live in a namespace that is gone.
  end();
}

WineServer::~WineServer() { end(); }

void WineServer::end() {
  wineserver(prefix_, "-k");
  wineserver(prefix_, "-w");
}

Result<void> WineServer::useVirtualDesktop(int width, int height) {
  if (wineProgram().empty()) return Error("Wine is not installed (no " + std::string(kWineFolder) + "/wine64)");
  const std::string key = "HKCU\\Software\\Wine\\Explorer";
  TRY(wine(prefix_, {"reg", "add", key, "/v", "Desktop", "/d", "Default", "/f"}));
  TRY(wine(prefix_, {"reg", "add", key + "\\Desktops", "/v", "Default", "/d",
                     std::to_string(width) + "x" + std::to_string(height), "/f"}));
  end();
  return {};
}

Result<std::unique_ptr<WineProcess>> WineProcess::start(const WineServer& server, const std::string& exe,
                                                        const std::vector<std::string>& args,
                                                        const std::string& netns) {
  if (wineProgram().empty()) return Error("Wine is not installed (no " + std::string(kWineFolder) + "/wine64)");
  std::vector<std::string> all;
  if (!netns.empty()) all = {"netns", "exec", netns, wineProgram()};
  all.push_back(exe);
  all.insert(all.end(), args.begin(), args.end());
  Process process = TRY(Process::start({
      .program = netns.empty() ? wineProgram() : e2e::ipProgram(),
      .args = std::move(all),
      .addedEnv = wineEnv(server.prefix()),
      .output = Stdio::kPipe,
      .errors = Stdio::kInherit,
  }));
  return std::unique_ptr<WineProcess>(new WineProcess(std::move(process)));
}

WineProcess::WineProcess(Process process)
    : process_(std::move(process)), output_(process_.output(), std::chrono::seconds(60)) {}

WineProcess::~WineProcess() {
  if (!process_.wait(Deadline::after(systemClock(), endWithin_))) (void)process_.kill();
  (void)process_.wait();
}

Result<void> WineProcess::kill() {
  TRY(process_.kill());
  TRY(process_.wait());
  return {};
}

std::optional<std::string> WineProcess::waitLine(const std::string& prefix, size_t from,
                                                 std::chrono::milliseconds limit, size_t* at) {
  const std::string head = prefix + " ";
  const int found = output_.waitFor([&](const std::string& line) { return line.starts_with(head); }, from, limit);
  if (found < 0) return std::nullopt;
  if (at != nullptr) *at = static_cast<size_t>(found);
  return output_.lines()[static_cast<size_t>(found)].substr(head.size());
}

size_t WineProcess::lineCount() { return output_.lines().size(); }

std::string WineProcess::transcript() {
  std::string all;
  for (const std::string& line : output_.lines()) all += line + "\n";
  return all;
}

}  // namespace vrel::interop
