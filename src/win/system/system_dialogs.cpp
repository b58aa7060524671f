#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "win/dialog_template.h"
#include "win/system/system_controls.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

namespace {

struct DialogProcedure {
  DLGPROC proc;
  bool initialised = false;  // WM_INITDIALOG came: the dialog was made
};

// A dialog's procedure runs on the thread that made it. The system names no procedure record
// of ours, so the dialog being made takes the one waiting on its thread at its first message.
struct ThreadDialogs {
  std::shared_ptr<DialogProcedure> opening;
  std::map<::HWND, std::shared_ptr<DialogProcedure>> byWindow;
};
thread_local ThreadDialogs tDialogs;

INT_PTR CALLBACK dialogTrampoline(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
  std::shared_ptr<DialogProcedure> procedure;
  if (auto it = tDialogs.byWindow.find(hwnd); it != tDialogs.byWindow.end()) {
    procedure = it->second;
  } else if (tDialogs.opening) {
    procedure = std::move(tDialogs.opening);
    tDialogs.byWindow[hwnd] = procedure;
  }
  if (msg == WM_NCDESTROY) tDialogs.byWindow.erase(hwnd);
  if (!procedure) return FALSE;
  if (msg == WM_INITDIALOG) {
    procedure->initialised = true;
    // The system made the template's controls: they get what those we make get.
    system::adjustDialogControls(ours(hwnd));
  }
  return procedure->proc(ours(hwnd), msg, wParam, lParam);
}

}  // namespace

Result<intptr_t> SystemDesktop::dialogBoxIndirectParam(HINSTANCE instance, std::span<const std::byte> dialogTemplate,
                                                       HWND owner, DLGPROC proc, LPARAM initParam) {
  TRY(parseDialogTemplate(dialogTemplate));
  // The system answers 0 for an owner that is no window, which reads as a dialog ended with 0.
  if (owner != kNoWindow && !::IsWindow(native(owner))) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  // The system reads the template from a 4-byte boundary.
  std::vector<uint32_t> aligned((dialogTemplate.size() + 3) / 4);
  std::memcpy(aligned.data(), dialogTemplate.data(), dialogTemplate.size());
  auto procedure = std::make_shared<DialogProcedure>(DialogProcedure{std::move(proc)});
  tDialogs.opening = procedure;
  const ::INT_PTR result =
      ::DialogBoxIndirectParamW(native(instance), reinterpret_cast<const ::DLGTEMPLATE*>(aligned.data()),
                                native(owner), dialogTrampoline, initParam);
  tDialogs.opening.reset();
  // -1 is also what EndDialog may have given: only a dialog never made failed.
  if (result == -1 && !procedure->initialised) return lastError();
  return static_cast<intptr_t>(result);
}

Result<void> SystemDesktop::endDialog(HWND dialog, intptr_t result) {
  if (!::EndDialog(native(dialog), result)) return lastError();
  return {};
}

bool SystemDesktop::isDialogMessage(HWND dialog, const MSG& msg) {
  ::MSG m = system::nativeMessage(msg);
  return ::IsDialogMessageW(native(dialog), &m) != 0;
}

Result<int> SystemDesktop::messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  const std::u16string body(text), title(caption);
  const int answer = ::MessageBoxW(native(owner), system::wideOf(body), system::wideOf(title), type);
  if (answer == 0) return lastError();
  return answer;
}

}  // namespace vrel::win
