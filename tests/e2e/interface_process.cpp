#include "interface_process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/testing_files.h"
#include "lan_hosts.h"
#include "lan_nodes.h"
#include "ui/version.h"
#include "updatefeed/manifest.h"
#include "updatefeed/test_payload.h"

namespace vrel::e2e {

namespace {

namespace fs = std::filesystem;

constexpr int kQuit = 1012;  // "Quitter complètement"

Process startDesktopHostIn(const std::string& folder) {
  auto host = startDesktopHost(VREL_DESKTOP_HOST_PROGRAM, folder);
  if (!host) throw std::runtime_error("start desktop host: " + host.error().text());
  return std::move(*host);
}

Process startInterface(const std::string& app, const std::string& netns, const std::string& folder,
                       const std::string& machine) {
  std::vector<std::string> args;
  std::string program = interfaceProgram(app);
  if (!netns.empty()) {
    args = {"netns", "exec", netns, program};
    program = ipProgram();
  }
  auto ui = Process::start({.program = program,
                            .args = std::move(args),
                            .addedEnv = {{"LOCALAPPDATA", folder + "/local"},
                                         {"XDG_CONFIG_HOME", folder + "/roaming"},
                                         {"VREL_WIN_MACHINE_ID", machine},
                                         {"VREL_WIN_DESKTOP", folder + "/desktop"}},
                            .removedEnv = {"VREL_DARIRO_INSTALL_ROOT", "VREL_WIN_CONTROL_DIR"},
                            .workingDir = app,
                            .errors = Stdio::kInherit});
  if (!ui) throw std::runtime_error("start the interface: " + ui.error().text());
  return std::move(*ui);
}

// A sanitizer build's node outgrows what an installation may sign; its debug sections are
// not needed to run it, so such a node is signed as a copy without them.
std::string signableProgram(const std::string& program, const std::string& copy) {
  if (fs::file_size(program) <= static_cast<std::uintmax_t>(updatefeed::MaxArtifactBytes)) return program;
  auto strip = Process::start({.program = "/usr/bin/objcopy", .args = {"--strip-debug", program, copy}});
  if (!strip) throw std::runtime_error("strip " + program + ": " + strip.error().text());
  auto status = strip->wait();
  if (!status || !status->success()) throw std::runtime_error("strip " + program + " failed");
  return copy;
}

}  // namespace

std::string interfaceProgram(const std::string& app) {
  return (fs::path(app) / ("VrelDariroUI-" + std::string(ui::kProductVersion) + ".exe")).string();
}

void installInterface(const std::string& folder, const std::string& node) {
  // The launcher and the updater never run here: a file of theirs is enough.
  const std::string standIn = folder + ".stand-in";
  writeText(standIn, "not run\n");
  updatefeed::testing::writeSignedPayload(folder, ui::kProductVersion,
                                          {.launcher = standIn,
                                           .ui = VREL_INTERFACE_PROGRAM,
                                           .node = signableProgram(node, folder + ".node"),
                                           .clipboardAgent = VREL_CLIPBOARD_AGENT_PROGRAM,
                                           .updater = standIn});
}

std::vector<std::string> filesNamed(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename() == name) found.push_back(it->path().string());
  }
  return found;
}

InterfaceProcess::InterfaceProcess(const std::string& app, const std::string& netns, const std::string& folder,
                                   const std::string& machine)
    : folder_(folder),
      desktopHost_(startDesktopHostIn(folder + "/desktop")),
      process_(startInterface(app, netns, folder, machine)) {
  const std::string socket = desktopControlSocket(folder + "/desktop");
  eventually([&] {
    auto control = DesktopControl::connect(socket);
    if (control) desktop_.emplace(std::move(*control));
    return desktop_.has_value();
  });
  if (!desktop_) throw std::runtime_error("no desktop endpoint at " + socket);
  eventually([&] {
    auto listed = windows("VrelFernlinkWindow");
    if (listed && !listed->empty()) main_ = integerOf(listed->front(), "window").value_or(0);
    return main_ != 0;
  });
}

InterfaceProcess::~InterfaceProcess() {
  if (main_ != 0) {
    // The transfer window lies over the quit button while files travel and for a moment after,
    // and would take the click: the person waits for it to go.
    eventually([&] {
      auto shown = windows("VrelDariroFeatureHUD");
      return shown && std::none_of(shown->begin(), shown->end(),
                                   [](const json::Value& w) { return flagOf(w, "visible") == true; });
    });
    // The interface may end before the click is answered.
    (void)click(kQuit);
  }
  if (!process_.wait(Deadline::after(systemClock(), std::chrono::seconds(20)))) (void)process_.kill();
  (void)process_.wait();
}

pid_t InterfaceProcess::nodePid() const {
  const std::string node = "VrelSyncNode-" + std::string(ui::kProductVersion) + ".exe";
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
    // "pid (name) state ppid ...": the interface's child running the node program.
    const std::string stat = readText(it->path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(" + node.substr(0, 15) + ")") == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == process_.pid()) {
      return static_cast<pid_t>(std::stoi(it->path().filename().string()));
    }
  }
  return 0;
}

std::string InterfaceProcess::dataFolder() const { return folder_ + "/local/Vrel Fernlink"; }

std::string InterfaceProcess::log() const { return readText(dataFolder() + "/logs/windows-ui.log"); }

bool InterfaceProcess::endsWithin(std::chrono::milliseconds limit) {
  return process_.wait(Deadline::after(systemClock(), limit)).has_value();
}

Result<void> InterfaceProcess::click(int id) {
  TRY(desktop_->call(R"({"op":"click_control","window":)" + std::to_string(main_) + R"(,"id":)" + std::to_string(id) +
                     "}"));
  return ok();
}

Result<json::Value> InterfaceProcess::control(int id) {
  return desktop_->call(R"({"op":"control","window":)" + std::to_string(main_) + R"(,"id":)" + std::to_string(id) +
                        "}");
}

Result<std::string> InterfaceProcess::answerBox(int button, std::chrono::milliseconds limit) {
  constexpr int kBoxText = 0xFFFF;
  uint64_t box = 0;
  eventually(
      [&] {
        auto boxes = windows("#32770");
        if (boxes && !boxes->empty()) box = integerOf(boxes->front(), "window").value_or(0);
        return box != 0;
      },
      limit);
  if (box == 0) return Error("the interface showed no box");
  const std::string at = R"({"window":)" + std::to_string(box) + R"(,"id":)";
  const json::Value text = TRY(desktop_->call(at + std::to_string(kBoxText) + R"(,"op":"control"})"));
  TRY(desktop_->call(at + std::to_string(button) + R"(,"op":"click_control"})"));
  return textOf(text, "text");
}

Result<std::vector<json::Value>> InterfaceProcess::windows(std::string_view className) {
  const json::Value answer = TRY(desktop_->call(R"({"op":"windows","pid":)" + std::to_string(process_.pid()) + "}"));
  const json::Value* list = answer.find("windows");
  if (list == nullptr || list->asArray() == nullptr) return Error("windows without windows");
  std::vector<json::Value> found;
  for (const json::Value& w : *list->asArray()) {
    if (textOf(w, "class") == className) found.push_back(w);
  }
  return found;
}

}  // namespace vrel::e2e
