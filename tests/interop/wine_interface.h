// The Windows build's user interface under Wine, installed and driven as a person drives it:
// its installation laid out on Wine's drive C: and signed with the fixed test key, the
// interface started from it (it starts its node and clipboard agent), its windows and controls
// read by a program of the Windows build (vrel-ui-window.exe), and every click and key made on
// the X display Wine draws on, through XTest.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "windows_host.h"
#include "x_display.h"

namespace vrel::interop {

// A Windows interface starts in seconds, much later on a loaded machine.
inline constexpr std::chrono::seconds kWineInterfacePatience{120};

// The Windows build's programs of the interface's installation and the tool that reads its
// windows, named by the environment as scripts/test-windows sets it.
struct WindowsInterfacePrograms {
  std::string ui;      // VREL_WINDOWS_UI: vrel-sync-windows-ui-testkey.exe
  std::string window;  // VREL_WINDOWS_UI_WINDOW: vrel-ui-window.exe
  std::string agent;   // VREL_WINDOWS_CLIPBOARD_AGENT: vrel-clipboard-agent.exe
};
// Them all, or why the test skips.
Result<WindowsInterfacePrograms> windowsInterfacePrograms();

// A top-level window as the Windows program sees it: in the screen's pixels, which are the X
// display's, Wine's desktop covering it from its origin.
struct WineWindow {
  std::string className;
  int dpi = 0;
  XPoint topLeft, bottomRight;
  std::string title;
  XPoint size() const { return {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}; }
};

struct WineControl {
  XPoint topLeft, bottomRight;
  bool enabled = false;
  bool visible = false;
  std::string text;
  XPoint centre() const { return {(topLeft.x + bottomRight.x) / 2, (topLeft.y + bottomRight.y) / 2}; }
};

// The interface's main window class, and those of the system's boxes and menus.
inline constexpr char kMainWindowClass[] = "VrelFernlinkWindow";
inline constexpr char kDialogClass[] = "#32770";
inline constexpr char kMenuClass[] = "#32768";

// A node stand-in of the Windows build (uinode_fake_node.exe) and the lines of its script,
// installed in place of the host's node, for scenes that only its events show.
struct ScriptedNode {
  std::string program;
  std::string script;
};

class WineInterface {
 public:
  // Lays out the installation of the interface's version in `folder` (a Windows path on the
  // host's drive C:, "C:\Vrel UI" say), the node being the host's (VREL_WINDOWS_NODE), the
  // launcher and the update client stand-ins that nothing runs (the automatic update check
  // fails silently), and starts the interface there on a fresh data folder. `args` go to the
  // interface. With `scripted`, its node is that stand-in, its script in the data folder.
  static Result<std::unique_ptr<WineInterface>> start(WindowsHost& host, XDisplay& x,
                                                      const WindowsInterfacePrograms& programs,
                                                      const std::string& folder, std::vector<std::string> args = {},
                                                      const std::optional<ScriptedNode>& scripted = std::nullopt);
  WineInterface(const WineInterface&) = delete;
  WineInterface& operator=(const WineInterface&) = delete;
  // An interface still running is killed, with its node.
  ~WineInterface();

  // The Linux path of a path relative to the installation's folder.
  std::string onDisk(const std::string& relative) const;
  // The data folder the interface gives its node, which holds its logs and diagnostics too:
  // "Vrel Fernlink" in the user's local application data, which Wine sets from its registry
  // whatever the environment says.
  std::string dataFolder() const;
  WineProcess& process() { return *ui_; }

  // The visible top-level windows, topmost first.
  Result<std::vector<WineWindow>> windows();
  // The first visible window of the class, once there is one within `limit`.
  Result<WineWindow> waitWindow(const std::string& className, std::chrono::milliseconds limit = kWineInterfacePatience);
  // Waits until no visible window of the class is left.
  Result<void> waitNoWindow(const std::string& className, std::chrono::milliseconds limit = kWineInterfacePatience);
  Result<WineControl> control(const std::string& className, int id);
  // The control once it shows and `wanted` holds for it, within `limit`.
  Result<WineControl> waitControl(const std::string& className, int id,
                                  const std::function<bool(const WineControl&)>& wanted = nullptr,
                                  std::chrono::milliseconds limit = kWineInterfacePatience);
  // The control once it shows enabled and stays in place between two reads, where a person
  // would click it.
  Result<WineControl> settledControl(const std::string& className, int id);
  // A left click in the middle of the settled control, on the X display.
  Result<void> click(const std::string& className, int id);
  // Resizes the main window in place.
  Result<void> resize(XPoint size);
  // What the system sends the main window when it moves to a screen of `dpi`: WM_DPICHANGED
  // with the rectangle it suggests there.
  Result<void> dpiChanged(int dpi, XPoint topLeft, XPoint bottomRight);
  // The tray icon's message with `mouseMessage`, as the shell posts it for a click on the icon:
  // Wine's desktop without its shell shows no notification area to click.
  Result<void> tray(unsigned mouseMessage);
  // Waits until the notification area holds the interface's icon, or no longer does. Wine's
  // desktop shows no notification area: asked as another program can, by changing nothing of
  // the icon, which succeeds only while it is there.
  Result<void> waitTrayIcon(bool present);
  // The shell ending and starting again, as the interface sees it: its icon lost, then the
  // registered message "TaskbarCreated" that the new shell sends each top-level window.
  Result<void> loseTaskbar();
  Result<void> taskbarCreated();
  // A click on the last item of the open menu, at its bottom: a menu holds no controls to read.
  Result<void> clickLastMenuItem();
  // What the main window's title bar's close button sends.
  Result<void> close();

  // The node the interface started (its Linux process), 0 when none runs.
  pid_t node();
  // The interface's exit code once it has ended within `limit`.
  std::optional<int> exitCode(std::chrono::milliseconds limit) { return ui_->exitCode(limit); }

 private:
  WineInterface(WindowsHost& host, XDisplay& x, std::string window, std::string folder)
      : host_(host), x_(x), window_(std::move(window)), folder_(std::move(folder)) {}
  // The lines of one run of the Windows program that reads the desktop.
  Result<std::vector<std::string>> ask(const std::string& step);

  WindowsHost& host_;
  XDisplay& x_;
  const std::string window_;
  const std::string folder_;
  std::unique_ptr<WineProcess> ui_;
};

}  // namespace vrel::interop
