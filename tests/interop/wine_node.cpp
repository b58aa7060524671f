#include "wine_node.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "base/environment.h"
#include "node_process.h"

namespace vrel::interop {

namespace {

namespace fs = std::filesystem;

std::string networkOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec).string();
}

}  // namespace

std::vector<std::string> argumentsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  while (!args.empty() && args.back().empty()) args.pop_back();
  return args;
}

pid_t programOn(pid_t neighbour, std::string_view program,
                const std::function<bool(const std::vector<std::string>&)>& match) {
  const std::string network = networkOf(neighbour);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> args = argumentsOf(pid);
    if (args.empty() || !args[0].ends_with(program) || networkOf(pid) != network) continue;
    if (!match || match(args)) return pid;
  }
  return 0;
}

pid_t nodeProgramOn(pid_t neighbour, const std::function<bool(const std::vector<std::string>&)>& match) {
  return programOn(neighbour, "vrel-sync-node.exe", match);
}

Result<WindowsNodePrograms> windowsNodePrograms() {
  WindowsNodePrograms programs{
      .node = environmentVariable("VREL_WINDOWS_NODE").value_or(""),
      .parent = environmentVariable("VREL_WINDOWS_NODE_PARENT").value_or(""),
      .magnification = environmentVariable("VREL_WINDOWS_MAGNIFICATION").value_or(""),
      .input = environmentVariable("VREL_WINDOWS_INPUT_PROGRAM").value_or(""),
  };
  if (programs.node.empty() || programs.parent.empty() || programs.magnification.empty() || programs.input.empty())
    return Error(
        "no Windows build given: VREL_WINDOWS_NODE, VREL_WINDOWS_NODE_PARENT, VREL_WINDOWS_MAGNIFICATION and "
        "VREL_WINDOWS_INPUT_PROGRAM name its vrel-sync-node.exe, vrel-node-parent.exe, the test's "
        "Magnification.dll and vrel-wine-input.exe");
  if (wineProgram().empty()) return Error("a Windows build was given, but Wine is not installed");
  return programs;
}

pid_t nodeOf(pid_t parent) {
  return nodeProgramOn(parent, [](const std::vector<std::string>& args) {
    return args.size() < 2 || args[1] != "--watchdog-pid";
  });
}

WineNode::WineNode(std::unique_ptr<WineProcess> process) : process_(std::move(process)) {
  process_->setEndWithin(std::chrono::milliseconds(0));
}

WineNode::~WineNode() {
  if (!process_) return;  // moved from
  process_->closeInput();
  if (process_->exitCode(kWineNodePatience)) return;
  if (const pid_t node = nodeOf(process_->pid()); node != 0) ::kill(node, SIGKILL);
}

std::optional<json::Value> WineNode::waitEvent(std::string_view name, size_t from, size_t* at,
                                               const std::function<bool(const json::Value&)>& match,
                                               std::chrono::milliseconds limit) {
  std::optional<json::Value> found;
  const int index = process_->output().waitFor(
      [&](const std::string& line) {
        auto v = json::parse(line, json::kStrict);
        if (!v || e2e::textOf(*v, "event") != name || (match && !match(*v))) return false;
        found = std::move(*v);
        return true;
      },
      from, limit);
  if (index < 0) return std::nullopt;
  if (at != nullptr) *at = static_cast<size_t>(index);
  return found;
}

}  // namespace vrel::interop
