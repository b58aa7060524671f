// The control endpoint's person at this program's windows and shell (win/control_request.h).
#include "base/utf16.h"
#include "win/control_request.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::win {

namespace {

// The shell's side: its notification-area icons and ShellExecuteW.
std::optional<Result<void>> shellOperation(Driver& d, const ControlRequest& r, json::Writer& w) {
  if (r.op == "tray_icons") {
    w.key("icons");
    w.beginArray();
    for (const TrayIcon& icon : d.trayIcons()) {
      auto i = w.object();
      i.field("window", static_cast<uint64_t>(icon.hwnd)).field("id", icon.id);
      i.field("callback_message", icon.callbackMessage).field("tip", utf16::toUtf8(icon.tip));
    }
    w.endArray();
    return ok();
  }
  if (r.op == "click_tray") return d.clickTray(HWND{r.window}, static_cast<UINT>(r.id), r.message);
  if (r.op == "shell_runs") {
    w.key("runs");
    w.beginArray();
    for (const ShellRun& run : d.shellRuns()) {
      auto o = w.object();
      o.field("window", static_cast<uint64_t>(run.hwnd)).field("verb", utf16::toUtf8(run.verb));
      o.field("file", utf16::toUtf8(run.file)).field("parameters", utf16::toUtf8(run.parameters));
      o.field("directory", utf16::toUtf8(run.directory)).field("show", run.show);
    }
    w.endArray();
    return ok();
  }
  if (r.op == "script_shell_results") {
    d.scriptShellResults({r.results.begin(), r.results.end()});
    return ok();
  }
  return std::nullopt;
}

}  // namespace

std::optional<Result<void>> personOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter&,
                                            json::Writer& w) {
  Driver& d = desktop.driver();
  const HWND window{r.window};
  const POINT at{r.x, r.y};
  if (r.op == "click_at") {
    const MouseButton button = r.button.empty() ? MouseButton::kLeft : TRY(buttonNamed(r.button));
    return d.clickAt(window, at, button);
  }
  if (r.op == "double_click_at") return d.doubleClickAt(window, at);
  if (r.op == "drag") return d.drag(window, at, POINT{r.toX, r.toY}, r.steps > 0 ? r.steps : 4);
  if (r.op == "type_into") return d.typeInto(window, r.id, r.text);
  if (r.op == "select_item") return d.selectItem(window, r.id, r.index);
  if (r.op == "drag_trackbar") return d.dragTrackbar(window, r.id, r.position);
  if (r.op == "close_window") return d.closeWindow(window);
  if (r.op == "drop_files") {
    if (r.files.empty()) return Error("no file to drop");
    return d.dropFiles(window, pathsOf(r.files), at);
  }
  return shellOperation(d, r, w);
}

}  // namespace vrel::win
