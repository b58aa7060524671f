#include "filenaming/name_dialog.h"

#include <algorithm>

#include "base/utf16.h"
#include "filenaming/name_dialog_template.h"
#include "filenaming/name_rules.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::filenaming {

struct NameDialog::State {
  std::string stem;
  std::string extension;
  std::string result;  // empty when cancelled or closed
};

win::RECT placeNearPointer(win::POINT pointer, const win::RECT& dialog, const std::optional<win::RECT>& workArea) {
  const int width = dialog.right - dialog.left;
  const int height = dialog.bottom - dialog.top;
  int x = pointer.x + kPointerOffsetX;
  int y = pointer.y + kPointerOffsetY;
  if (workArea) {
    if (x + width > workArea->right) x = workArea->right - width;
    if (y + height > workArea->bottom) y = workArea->bottom - height;
    x = std::max(x, workArea->left);
    y = std::max(y, workArea->top);
  }
  return win::RECT{x, y, x + width, y + height};
}

Result<std::string> NameDialog::show(win::HWND owner, std::string_view stem, std::string_view extension) {
  State state{std::string(stem), std::string(extension), {}};
  const std::vector<std::byte> bytes = nameDialogTemplate(utf16::fromUtf8(extension));
  const win::HINSTANCE module = desktop_.getModuleHandle().value_or(win::HINSTANCE{});
  auto ended = desktop_.dialogBoxIndirectParam(
      module, bytes, owner,
      [this](win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
        return procedure(dialog, message, wParam, lParam);
      },
      reinterpret_cast<win::LPARAM>(&state));
  promptDialog_.store(win::kNoWindow);
  if (!ended) return Error(std::string(kErrCannotOpenDialog) + ended.error().text());
  return state.result;
}

intptr_t NameDialog::procedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  auto* state = reinterpret_cast<State*>(desktop_.getWindowLongPtr(dialog, win::GWLP_USERDATA).value_or(0));
  switch (message) {
    case win::WM_INITDIALOG: {
      (void)desktop_.setWindowLongPtr(dialog, win::GWLP_USERDATA, lParam);
      state = reinterpret_cast<State*>(lParam);
      promptDialog_.store(dialog);
      // Switched off while opening: the switch may have looked before the dialog was published.
      if (!promptEnabled_.load()) (void)desktop_.postMessage(dialog, win::WM_CLOSE, 0, 0);
      const win::HWND edit = desktop_.getDlgItem(dialog, kFileNameEdit);
      (void)desktop_.setDlgItemText(dialog, kFileNameEdit, utf16::fromUtf8(state->stem));
      desktop_.sendMessage(edit, win::EM_LIMITTEXT, kMaxNameChars, 0);
      desktop_.sendMessage(edit, win::EM_SETSEL, 0, -1);
      place(dialog);
      desktop_.setFocus(edit);
      return 0;
    }
    case win::WM_COMMAND:
      if (win::LOWORD(wParam) == win::IDOK && state != nullptr) {
        std::u16string typed(kNameBufferUnits, u'\0');
        const auto length = desktop_.sendMessage(desktop_.getDlgItem(dialog, kFileNameEdit), win::WM_GETTEXT,
                                                 kNameBufferUnits, reinterpret_cast<win::LPARAM>(typed.data()));
        typed.resize(static_cast<size_t>(std::max<win::LRESULT>(length, 0)));
        auto name = generatedFileName(utf16::toUtf8(typed), state->extension);
        if (!name) {
          (void)desktop_.setDlgItemText(dialog, kFileNameError, kInvalidNameMessage);
          return 1;
        }
        state->result = std::move(*name);
        (void)desktop_.endDialog(dialog, 1);
        return 1;
      }
      if (win::LOWORD(wParam) == win::IDCANCEL) {
        (void)desktop_.endDialog(dialog, 0);
        return 1;
      }
      return 0;
    case win::WM_CLOSE:
      (void)desktop_.endDialog(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

void NameDialog::place(win::HWND dialog) {
  auto pointer = desktop_.getCursorPos();
  auto rect = desktop_.getWindowRect(dialog);
  if (!pointer || !rect) return;
  const win::RECT spot{pointer->x, pointer->y, pointer->x + 1, pointer->y + 1};
  std::optional<win::RECT> workArea;
  if (auto info = desktop_.getMonitorInfo(desktop_.monitorFromRect(spot, win::MONITOR_DEFAULTTONEAREST))) {
    workArea = info->rcWork;
  }
  const win::RECT placed = placeNearPointer(*pointer, *rect, workArea);
  (void)desktop_.setWindowPos(dialog, win::kNoWindow, placed.left, placed.top, 0, 0,
                              win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

}  // namespace vrel::filenaming
