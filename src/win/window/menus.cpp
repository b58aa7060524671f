// Popup menus and the open-file dialog: recorded, chosen by the person or by a script, and
// waited for in a loop that keeps dispatching the thread's messages.
#include <algorithm>
#include <filesystem>

#include "base/utf16.h"
#include "win/desktop.h"
#include "win/errors.h"
#include "win/window/dialog_support.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// Waits in a modal loop until the box's answer is set; the box's record afterwards.
ShownBox waitForAnswer(Desktop& d, size_t record) {
  DesktopState& s = WindowAccess::state(d);
  auto answered = [&] {
    std::lock_guard lock(s.mu);
    return s.boxes[record].answer.has_value();
  };
  WindowAccess::modalLoop(d, kNoWindow, answered);
  std::lock_guard lock(s.mu);
  return s.boxes[record];
}

std::optional<int> scriptedAnswer(DesktopState& s) {
  std::lock_guard lock(s.mu);
  if (s.scriptedAnswers.empty()) return std::nullopt;
  int answer = s.scriptedAnswers.front();
  s.scriptedAnswers.pop_front();
  return answer;
}

}  // namespace

Result<HMENU> Desktop::createPopupMenu() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("CreatePopupMenu")) return *err;
  HMENU menu{s_->newHandle()};
  s_->menus[menu];
  return menu;
}

Result<void> Desktop::appendMenu(HMENU menu, UINT flags, uint64_t id, std::u16string_view text) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("AppendMenuW")) return *err;
  auto it = s_->menus.find(menu);
  if (it == s_->menus.end()) return systemError(ERROR_INVALID_MENU_HANDLE);
  it->second.push_back(MenuItem{(flags & MF_SEPARATOR) ? 0 : id, std::u16string(text), flags});
  return ok();
}

Result<void> Desktop::destroyMenu(HMENU menu) {
  std::lock_guard lock(s_->mu);
  if (s_->menus.erase(menu) == 0) return systemError(ERROR_INVALID_MENU_HANDLE);
  return ok();
}

Result<int> Desktop::trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  ShownBox shown;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("TrackPopupMenu")) return *err;
    auto it = s_->menus.find(menu);
    if (it == s_->menus.end()) return systemError(ERROR_INVALID_MENU_HANDLE);
    if (!s_->windows.contains(owner)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    shown.window = owner;
    shown.owner = owner;
    shown.kind = "menu";
    shown.type = flags;
    shown.items = it->second;
    shown.at = POINT{x, y};
    shown.thread = s_->current(*this).id;
  }
  const size_t record = controls::recordBox(*this, shown);
  if (auto scripted = scriptedAnswer(*s_)) controls::endBox(*this, record, *scripted);
  ShownBox done = waitForAnswer(*this, record);
  const auto chosen = static_cast<uint64_t>(*done.answer);
  auto item = std::find_if(done.items.begin(), done.items.end(), [&](const MenuItem& i) {
    return chosen != 0 && i.id == chosen && !(i.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
  });
  if (item == done.items.end()) return 0;
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  TRY(postMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(chosen), 0), 0));
  return 1;
}

Result<bool> Desktop::getOpenFileName(OPENFILENAMEW& dialog) {
  ShownBox shown;
  std::optional<std::optional<std::u16string>> scripted;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("GetOpenFileNameW")) return *err;
    if (dialog.lStructSize != 152 || dialog.nMaxFile == 0) return systemError(ERROR_INVALID_PARAMETER);
    shown.owner = dialog.hwndOwner;
    shown.kind = "open_file";
    shown.caption = u"Ouvrir";
    shown.text = dialog.lpstrFilter;
    shown.type = dialog.Flags;
    shown.thread = s_->current(*this).id;
    if (!s_->scriptedFiles.empty()) {
      scripted = s_->scriptedFiles.front();
      s_->scriptedFiles.pop_front();
    }
  }
  const size_t record = controls::recordBox(*this, shown);
  if (scripted) {
    std::lock_guard lock(s_->mu);
    s_->boxes[record].path = *scripted;
    s_->boxes[record].answer = scripted->has_value() ? IDOK : IDCANCEL;
  }
  // The owner waits disabled, as under any modal dialog.
  const bool ownerEnabled = dialog.hwndOwner != kNoWindow && isWindowEnabled(dialog.hwndOwner);
  if (ownerEnabled) enableWindow(dialog.hwndOwner, false);
  ShownBox done = waitForAnswer(*this, record);
  if (ownerEnabled) enableWindow(dialog.hwndOwner, true);
  if (!done.path) return false;
  std::error_code ec;
  const std::filesystem::path chosen(utf16::toUtf8(*done.path));
  if ((dialog.Flags & OFN_FILEMUSTEXIST) && !std::filesystem::is_regular_file(chosen, ec)) return false;
  if (done.path->size() + 1 > dialog.nMaxFile) return systemError(ERROR_INSUFFICIENT_BUFFER);
  dialog.lpstrFile = *done.path;
  return true;
}

}  // namespace vrel::win
