// The user interface's windows seen and driven from another program of the Windows build, for
// the tests and pictures that run the interface under Wine: it finds the main window (or a box
// or menu) by its class on the desktop they share, reads its controls and posts it what the
// system would send. It takes its steps from its arguments (Wine cannot read a Linux pipe), one
// argument each, in order.
//
// vrel-ui-window <step>...
//
// Steps:
//   find visible|hidden <seconds>   waits until the main window is there and shown, or hidden
//   control <id> [<class>]           the main window's control `id` (at any depth), or that of the
//                                    first visible window of the class ("#32770" for a box)
//   windows                          the visible top-level windows, topmost first
//   close                            WM_CLOSE to the main window, as its title bar's button sends
//   command <id>                     WM_COMMAND of control `id`, as its click sends
//   tray <mouse message>             the tray icon's message with that mouse message, as the
//                                    shell posts it for a click on the icon
//   icon present|absent <seconds>    waits until the notification area holds the main window's
//                                    icon, or no longer does: changing nothing of it succeeds
//                                    only while it is there
//   taskbar lost|created             the icon lost as the shell's end loses it, or the registered
//                                    message "TaskbarCreated" posted to the main window, as a new
//                                    shell sends it to each top-level window
//   size <width> <height>            the main window resized in place, as its frame dragged would
//   dpi <dpi> <left> <top> <right> <bottom>
//                                    WM_DPICHANGED to the main window with that DPI and suggested
//                                    rectangle, as the system sends it when the window moves to a
//                                    screen of another DPI
//   gone <seconds>                   waits until no main window is left
// Lines out, one per fact (titles and texts on one line: \\, \r and \n for a backslash and
// the line breaks):
//   window visible|hidden
//   control <id> <left> <top> <right> <bottom> enabled|disabled visible|hidden <text>
//   window <class> <dpi> <left> <top> <right> <bottom> <title>
//   posted close|command <id>|tray <mouse message>|taskbar created
//   icon present|absent
//   taskbar lost
//   sized <width> <height>
//   dpi <dpi>
//   gone
//   failed <step>: <error>
#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "base/utf16.h"
#include "line_output.h"
#include "remote_message.h"
#include "ui/window/control_ids.h"
#include "ui/window/window_classes.h"
#include "win/program_desktop.h"
#include "win/shell.h"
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

// The first visible top-level window of the class.
std::optional<HWND> visibleWindowOf(win::ProgramDesktop& desktop, std::u16string_view className) {
  std::optional<HWND> found;
  (void)desktop.enumWindows([&](HWND hwnd) {
    if (!desktop.isWindowVisible(hwnd) || desktop.getClassName(hwnd).value_or(u"") != className) return true;
    found = hwnd;
    return false;
  });
  return found;
}

// A text on one line: a backslash, a carriage return and a line feed written \\, \r and \n.
std::string oneLine(std::u16string_view text) {
  std::string line;
  for (char c : utf16::toUtf8(text)) {
    if (c == '\\') line += "\\\\";
    else if (c == '\r') line += "\\r";
    else if (c == '\n') line += "\\n";
    else line += c;
  }
  return line;
}

// A control's text as its own procedure gives it: the system hands another program only a
// window's caption, which an edit control's text is not.
std::string textOf(win::ProgramDesktop& desktop, HWND hwnd) {
  std::u16string text(4096, u'\0');
  const auto length = desktop.sendMessage(hwnd, win::WM_GETTEXT, text.size(), reinterpret_cast<win::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<win::LRESULT>(length, 0, static_cast<win::LRESULT>(text.size()))));
  return oneLine(text);
}

std::string rectText(const win::RECT& r) {
  std::ostringstream text;
  text << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom;
  return text.str();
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

// The main window's notification-area icon, as the interface adds it: id 1.
win::NOTIFYICONDATAW trayIconOf(HWND main) {
  win::NOTIFYICONDATAW icon;
  icon.hWnd = main;
  icon.uID = 1;
  return icon;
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
    const std::optional<HWND> top = b.empty() ? mainWindow(desktop) : visibleWindowOf(desktop, utf16::fromUtf8(b));
    if (!top) return Error("no window of the class " + (b.empty() ? std::string("of the main window") : b));
    const int id = std::stoi(a);
    HWND control = win::kNoWindow;
    desktop.enumChildWindows(*top, [&](HWND child) {
      if (desktop.getDlgCtrlID(child) != id) return true;
      control = child;
      return false;
    });
    if (control == win::kNoWindow) return Error("no control " + a);
    const win::RECT r = TRY(desktop.getWindowRect(control));
    out.say("control " + a + " " + rectText(r) + (desktop.isWindowEnabled(control) ? " enabled" : " disabled") +
            (desktop.isWindowVisible(control) ? " visible " : " hidden ") + textOf(desktop, control));
    return {};
  }
  if (verb == "windows") {
    std::vector<HWND> shown;
    TRY(desktop.enumWindows([&](HWND hwnd) {
      if (desktop.isWindowVisible(hwnd)) shown.push_back(hwnd);
      return true;
    }));
    for (HWND hwnd : shown) {
      const win::RECT r = TRY(desktop.getWindowRect(hwnd));
      out.say("window " + utf16::toUtf8(desktop.getClassName(hwnd).value_or(u"?")) + " " +
              std::to_string(desktop.getDpiForWindow(hwnd).value_or(0)) + " " + rectText(r) + " " +
              oneLine(desktop.getWindowText(hwnd)));
    }
    return {};
  }
  if (verb == "tray") {
    TRY(desktop.postMessage(TRY(requireMain(desktop)), ui::wmTray, 0, static_cast<win::LPARAM>(std::stoi(a, nullptr, 0))));
    out.say("posted tray " + a);
    return {};
  }
  if (verb == "icon" && (a == "present" || a == "absent")) {
    const win::NOTIFYICONDATAW icon = trayIconOf(TRY(requireMain(desktop)));
    const bool present = a == "present";
    if (!waitFor(std::stoi(b), [&] { return desktop.shellNotifyIcon(win::NIM_MODIFY, icon).has_value() == present; })) {
      return Error("the icon is not " + a);
    }
    out.say("icon " + a);
    return {};
  }
  if (verb == "taskbar" && a == "lost") {
    TRY(desktop.shellNotifyIcon(win::NIM_DELETE, trayIconOf(TRY(requireMain(desktop)))));
    out.say("taskbar lost");
    return {};
  }
  if (verb == "taskbar" && a == "created") {
    const win::UINT message = TRY(desktop.registerWindowMessage(win::kTaskbarCreated));
    TRY(desktop.postMessage(TRY(requireMain(desktop)), message, 0, 0));
    out.say("posted taskbar created");
    return {};
  }
  if (verb == "size") {
    TRY(desktop.setWindowPos(TRY(requireMain(desktop)), win::kNoWindow, 0, 0, std::stoi(a), std::stoi(b),
                             win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE));
    out.say("sized " + a + " " + b);
    return {};
  }
  if (verb == "dpi") {
    win::RECT suggested;
    in >> suggested.top >> suggested.right >> suggested.bottom;
    suggested.left = std::stoi(b);
    const auto dpi = static_cast<uint16_t>(std::stoi(a));
    TRY(sendWithRecord(static_cast<uintptr_t>(TRY(requireMain(desktop))), win::WM_DPICHANGED, win::MAKEWPARAM(dpi, dpi),
                       std::as_bytes(std::span(&suggested, 1))));
    out.say("dpi " + a);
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
  win::ProgramDesktop& desktop = win::processDesktop();
  // Rectangles in the screen's own pixels, as the X display has them.
  (void)desktop.setProcessDpiAwarenessContext(-4);
  return interop::runSteps(argc, argv, [&](interop::Output& out, const std::string& step) {
    return interop::run(desktop, out, step);
  });
}
