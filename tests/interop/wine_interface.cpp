#include "wine_interface.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/environment.h"
#include "base/files.h"
#include "installlayout/payload_names.h"
#include "node_process.h"
#include "ui/version.h"
#include "updatefeed/test_payload.h"

namespace vrel::interop {

namespace {

namespace fs = std::filesystem;

// How often a state of the desktop is asked again while a test waits for it.
constexpr auto kPoll = std::chrono::milliseconds(300);

// A text of the reader's lines with its line breaks and backslashes back.
std::string fromOneLine(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[++i];
    text += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return text;
}

// "window <class> <dpi> <left> <top> <right> <bottom> <title>"
std::optional<WineWindow> windowOf(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  WineWindow w;
  if (!(in >> word) || word != "window") return std::nullopt;
  if (!(in >> w.className >> w.dpi >> w.topLeft.x >> w.topLeft.y >> w.bottomRight.x >> w.bottomRight.y)) return std::nullopt;
  std::getline(in >> std::ws, w.title);
  w.title = fromOneLine(w.title);
  return w;
}

// "control <id> <left> <top> <right> <bottom> enabled|disabled visible|hidden <text>"
std::optional<WineControl> controlOf(const std::string& line) {
  std::istringstream in(line);
  std::string word, id, enabled, visible;
  WineControl c;
  if (!(in >> word >> id) || word != "control") return std::nullopt;
  if (!(in >> c.topLeft.x >> c.topLeft.y >> c.bottomRight.x >> c.bottomRight.y >> enabled >> visible)) return std::nullopt;
  c.enabled = enabled == "enabled";
  c.visible = visible == "visible";
  std::getline(in >> std::ws, c.text);
  c.text = fromOneLine(c.text);
  return c;
}

template <typename T>
Result<T> pollFor(const std::function<Result<T>()>& ask, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto got = ask();
    if (got || std::chrono::steady_clock::now() >= end) return got;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

Result<WindowsInterfacePrograms> windowsInterfacePrograms() {
  WindowsInterfacePrograms p{.ui = environmentVariable("VREL_WINDOWS_UI").value_or(""),
                             .window = environmentVariable("VREL_WINDOWS_UI_WINDOW").value_or(""),
                             .agent = environmentVariable("VREL_WINDOWS_CLIPBOARD_AGENT").value_or("")};
  if (p.ui.empty() || p.window.empty() || p.agent.empty()) {
    return Error(
        "no Windows interface given: VREL_WINDOWS_UI, VREL_WINDOWS_UI_WINDOW and VREL_WINDOWS_CLIPBOARD_AGENT name its "
        "vrel-sync-windows-ui-testkey.exe, vrel-ui-window.exe and vrel-clipboard-agent.exe");
  }
  return p;
}

Result<std::unique_ptr<WineInterface>> WineInterface::start(WindowsHost& host, XDisplay& x,
                                                            const WindowsInterfacePrograms& programs,
                                                            const std::string& folder, std::vector<std::string> args,
                                                            const std::optional<ScriptedNode>& scripted) {
  std::unique_ptr<WineInterface> ui(new WineInterface(host, x, programs.window, folder));
  std::error_code ec;
  fs::remove_all(ui->onDisk(""), ec);
  fs::remove_all(ui->dataFolder(), ec);
  fs::create_directories(ui->onDisk("stand-ins"), ec);
  if (scripted) {
    fs::create_directories(ui->dataFolder(), ec);
    TRY(replaceFile(ui->dataFolder() + "/script", scripted->script));
  }
  auto standIn = [&](const std::string& role) {
    const std::string path = ui->onDisk("stand-ins/" + role);
    std::ofstream(path) << role << " stand-in\n";
    return path;
  };
  try {
    updatefeed::testing::writeSignedPayload(ui->onDisk("app"), ui::kProductVersion,
                                            {.launcher = standIn("launcher"),
                                             .ui = programs.ui,
                                             .node = scripted ? scripted->program : host.programs().node,
                                             .clipboardAgent = programs.agent,
                                             .updater = standIn("updater")});
  } catch (const std::exception& e) {
    return Error(std::string("lay out the interface's installation: ") + e.what());
  }
  const std::string program = folder + "\\app\\" + installlayout::VersionedUI(ui::kProductVersion);
  ui->ui_ = TRY(host.run(program, args, {{"LANG", "C.UTF-8"}}));
  ui->ui_->setEndWithin(std::chrono::milliseconds(0));
  return ui;
}

WineInterface::~WineInterface() {
  if (!ui_ || ui_->exitCode(std::chrono::milliseconds(0))) return;
  const pid_t running = node();
  (void)ui_->kill();
  if (running != 0) ::kill(running, SIGKILL);
}

std::string WineInterface::onDisk(const std::string& relative) const {
  std::string path = folder_.substr(folder_.find('\\') + 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  return (fs::path(host_.prefix()) / "drive_c" / path / relative).string();
}

std::string WineInterface::dataFolder() const {
  // Wine names the user's folder after the Linux user.
  const passwd* user = ::getpwuid(::getuid());
  const std::string name = user != nullptr ? user->pw_name : "root";
  return (fs::path(host_.prefix()) / "drive_c" / "users" / name / "AppData" / "Local" / "Vrel Fernlink").string();
}

Result<std::vector<std::string>> WineInterface::ask(const std::string& step) {
  auto reader = TRY(host_.run(window_, {step}));
  if (!reader->exitCode(kWineInterfacePatience)) return Error("the desktop's reader did not end: " + step);
  std::vector<std::string> lines = reader->output().linesAtEnd();
  for (const std::string& line : lines) {
    if (line.starts_with("failed ")) return Error(line.substr(7));
  }
  return lines;
}

Result<std::vector<WineWindow>> WineInterface::windows() {
  std::vector<WineWindow> found;
  for (const std::string& line : TRY(ask("windows"))) {
    if (auto w = windowOf(line)) found.push_back(std::move(*w));
  }
  return found;
}

Result<WineWindow> WineInterface::waitWindow(const std::string& className, std::chrono::milliseconds limit) {
  return pollFor<WineWindow>([&]() -> Result<WineWindow> {
    for (WineWindow& w : TRY(windows())) {
      if (w.className == className) return w;
    }
    return Error("no visible window of the class " + className);
  }, limit);
}

Result<void> WineInterface::waitNoWindow(const std::string& className, std::chrono::milliseconds limit) {
  auto gone = pollFor<bool>([&]() -> Result<bool> {
    const auto all = TRY(windows());
    if (std::ranges::any_of(all, [&](const WineWindow& w) { return w.className == className; })) {
      return Error("a window of the class " + className + " still shows");
    }
    return true;
  }, limit);
  if (!gone) return gone.error();
  return {};
}

Result<WineControl> WineInterface::control(const std::string& className, int id) {
  const std::string step = "control " + std::to_string(id) + (className == kMainWindowClass ? "" : " " + className);
  for (const std::string& line : TRY(ask(step))) {
    if (auto c = controlOf(line)) return *c;
  }
  return Error("the desktop's reader told nothing of the control " + std::to_string(id));
}

Result<WineControl> WineInterface::waitControl(const std::string& className, int id,
                                               const std::function<bool(const WineControl&)>& wanted,
                                               std::chrono::milliseconds limit) {
  std::string last = "never shown";
  auto found = pollFor<WineControl>([&]() -> Result<WineControl> {
    WineControl c = TRY(control(className, id));
    last = "\"" + c.text + "\"" + (c.visible ? "" : ", hidden") + (c.enabled ? "" : ", disabled");
    if (!c.visible || (wanted && !wanted(c))) return Error("the control " + std::to_string(id) + " is " + last);
    return c;
  }, limit);
  if (!found) return Error("the control " + std::to_string(id) + " of " + className + " never came as wanted: " + last);
  return found;
}

Result<WineControl> WineInterface::settledControl(const std::string& className, int id) {
  // A control that is still being laid out (the guide's buttons move as its steps come) is
  // read again until it stays in place.
  std::optional<WineControl> before;
  return waitControl(className, id, [&](const WineControl& now) {
    const bool settled = before && before->topLeft == now.topLeft && before->bottomRight == now.bottomRight;
    before = now;
    return now.enabled && settled;
  });
}

Result<void> WineInterface::click(const std::string& className, int id) {
  TRY(x_.moveTo(TRY(settledControl(className, id)).centre()));
  return x_.click();
}

Result<void> WineInterface::resize(XPoint size) {
  TRY(ask("size " + std::to_string(size.x) + " " + std::to_string(size.y)));
  return {};
}

Result<void> WineInterface::dpiChanged(int dpi, XPoint topLeft, XPoint bottomRight) {
  TRY(ask("dpi " + std::to_string(dpi) + " " + std::to_string(topLeft.x) + " " + std::to_string(topLeft.y) + " " +
          std::to_string(bottomRight.x) + " " + std::to_string(bottomRight.y)));
  return {};
}

Result<void> WineInterface::tray(unsigned mouseMessage) {
  TRY(ask("tray " + std::to_string(mouseMessage)));
  return {};
}

Result<void> WineInterface::waitTrayIcon(bool present) {
  // Within the reader's own patience.
  const auto seconds = kWineInterfacePatience.count() / 2;
  TRY(ask(std::string("icon ") + (present ? "present " : "absent ") + std::to_string(seconds)));
  return {};
}

Result<void> WineInterface::loseTaskbar() {
  TRY(ask("taskbar lost"));
  return {};
}

Result<void> WineInterface::taskbarCreated() {
  TRY(ask("taskbar created"));
  return {};
}

Result<void> WineInterface::clickLastMenuItem() {
  const WineWindow menu = TRY(waitWindow(kMenuClass));
  // Inside the last item's row, whatever the menu's font: above its frame, below the item's
  // middle.
  constexpr int kAboveBottom = 8;
  TRY(x_.moveTo({menu.topLeft.x + menu.size().x / 2, menu.bottomRight.y - kAboveBottom}));
  return x_.click();
}

Result<void> WineInterface::close() {
  TRY(ask("close"));
  return {};
}

pid_t WineInterface::node() {
  return programOn(ui_->pid(), installlayout::VersionedNode(ui::kProductVersion), [](const std::vector<std::string>& args) {
    return args.size() < 2 || args[1] != "--watchdog-pid";
  });
}

}  // namespace vrel::interop
