// The user interface's main window seen and driven from another program of the Windows build,
// for the tests that run the interface under Wine: it finds the window by its class on the
// desktop they share and posts it what the system or the person would send. It takes its
// steps from its arguments (Wine cannot read a Linux pipe), one argument each, in order.
//
// vrel-ui-window <step>...
//
// Steps:
//   find visible|hidden <seconds>   waits until the main window is there and shown, or hidden
//   control <id>                     the screen rectangle of the main window's control `id`
//   close                            WM_CLOSE to the main window, as its title bar's button sends
//   command <id>                     WM_COMMAND of control `id`, as its click sends
//   gone <seconds>                   waits until no main window is left
// Lines out, one per fact:
//   window visible|hidden
//   control <id> <left> <top> <right> <bottom>
//   posted close|command <id>
//   gone
//   failed <step>: <error>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/command_line.h"
#include "base/pipe.h"
#include "line_output.h"
#include "ui/window/window_classes.h"
#include "win/program_desktop.h"
#include "win/window_constants.h"

namespace vrel::interop {
namespace {

using namespace std::chrono_literals;
using win::HWND;

std::optional<HWND> mainWindow(win::ProgramDesktop& desktop) {
  std::optional<HWND> found;
  (void)desktop.enumWindows([&](HWND hwnd) {
    if (desktop.getClassName(hwnd).value_or(u"") != ui::kMainWindowClass) return true;
    found = hwnd;
    return false;
  });
  return found;
}

// Asks `ready` every 100 ms for up to `seconds`.
template <typename Ready>
bool waitFor(int seconds, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

Result<HWND> requireMain(win::ProgramDesktop& desktop) {
  auto main = mainWindow(desktop);
  if (!main) return Error("no main window");
  return *main;
}

Result<void> run(win::ProgramDesktop& desktop, Output& out, const std::string& step) {
  std::istringstream in(step);
  std::string verb, a, b;
  in >> verb >> a >> b;
  if (verb == "find" && (a == "visible" || a == "hidden")) {
    const bool visible = a == "visible";
    const bool found = waitFor(std::stoi(b), [&] {
      auto main = mainWindow(desktop);
      return main && desktop.isWindowVisible(*main) == visible;
    });
    if (!found) return Error("no main window " + a);
    out.say("window " + a);
    return {};
  }
  if (verb == "control") {
    const HWND main = TRY(requireMain(desktop));
    const HWND control = desktop.getDlgItem(main, std::stoi(a));
    if (control == win::kNoWindow) return Error("no control " + a);
    const win::RECT r = TRY(desktop.getWindowRect(control));
    std::ostringstream line;
    line << "control " << a << ' ' << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom;
    out.say(line.str());
    return {};
  }
  if (verb == "close") {
    TRY(desktop.postMessage(TRY(requireMain(desktop)), win::WM_CLOSE, 0, 0));
    out.say("posted close");
    return {};
  }
  if (verb == "command") {
    TRY(desktop.postMessage(TRY(requireMain(desktop)), win::WM_COMMAND, static_cast<win::WPARAM>(std::stoi(a)), 0));
    out.say("posted command " + a);
    return {};
  }
  if (verb == "gone") {
    if (!waitFor(std::stoi(a), [&] { return !mainWindow(desktop); })) return Error("the main window stays");
    out.say("gone");
    return {};
  }
  return Error("unknown step");
}

}  // namespace
}  // namespace vrel::interop

int main(int argc, char** argv) {
  using namespace vrel;
  const std::vector<std::string> args = programParameters(argc, argv);
  auto output = PipeWriter::adopt(UniqueFd(STDOUT_FILENO));
  if (!output) {
    std::fputs(("standard output: " + output.error().text() + "\n").c_str(), stderr);
    return 1;
  }
  interop::Output out(**output);
  win::ProgramDesktop& desktop = win::processDesktop();
  // Rectangles in the screen's own pixels, as the X display has them.
  (void)desktop.setProcessDpiAwarenessContext(-4);
  for (const std::string& step : args) {
    try {
      if (auto done = interop::run(desktop, out, step); !done) {
        out.say("failed " + step + ": " + done.error().text());
        return 1;
      }
    } catch (const std::exception&) {  // a number that is none
      out.say("failed " + step + ": not a number");
      return 2;
    }
  }
  return 0;
}
