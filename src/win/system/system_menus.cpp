#include <algorithm>
#include <string>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <commdlg.h>

namespace vrel::win {

using system::lastError;
using system::native;

namespace {

// Our record's size, which the simulated desktop checks as the system checks its own.
constexpr DWORD kOpenFileNameSize = 152;
static_assert(sizeof(::OPENFILENAMEW) == kOpenFileNameSize);

::HMENU nativeMenu(HMENU menu) { return reinterpret_cast<::HMENU>(static_cast<uintptr_t>(menu)); }

}  // namespace

Result<HMENU> SystemDesktop::createPopupMenu() {
  const ::HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return lastError();
  return HMENU{reinterpret_cast<uintptr_t>(menu)};
}

Result<void> SystemDesktop::appendMenu(HMENU menu, UINT flags, uint64_t id, std::u16string_view text) {
  const std::u16string copy(text);
  // A separator has no text; the system reads the pointer as item data otherwise.
  const wchar_t* item = (flags & MF_SEPARATOR) != 0 ? nullptr : system::wideOf(copy);
  if (!::AppendMenuW(nativeMenu(menu), flags, id, item)) return lastError();
  return {};
}

Result<void> SystemDesktop::destroyMenu(HMENU menu) {
  if (!::DestroyMenu(nativeMenu(menu))) return lastError();
  return {};
}

Result<int> SystemDesktop::trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  // Without TPM_RETURNCMD the system answers nonzero whether an item was chosen or the menu
  // dismissed; asking for the id tells them apart, and the chosen item's WM_COMMAND is then
  // posted here as the system posts it.
  ::SetLastError(0);
  const int chosen = ::TrackPopupMenu(nativeMenu(menu), flags | TPM_RETURNCMD, x, y, 0, native(owner), nullptr);
  const DWORD code = chosen == 0 ? ::GetLastError() : 0;
  // A menu shown for a notification icon is dismissed by a later click elsewhere only once its
  // owner has taken a message after it.
  ::PostMessageW(native(owner), WM_NULL, 0, 0);
  if (chosen == 0) {
    if (code != 0) return system::errorOf(code);
    return 0;
  }
  if (flags & TPM_RETURNCMD) return chosen;
  TRY(postMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(chosen), 0), 0));
  return 1;
}

Result<bool> SystemDesktop::getOpenFileName(OPENFILENAMEW& dialog) {
  if (dialog.lStructSize != kOpenFileNameSize || dialog.nMaxFile == 0) return systemError(ERROR_INVALID_PARAMETER);
  // The pairs each end in a NUL; the string's own NUL ends the list.
  const std::u16string filter = dialog.lpstrFilter;
  std::wstring file(dialog.nMaxFile, L'\0');
  std::copy_n(dialog.lpstrFile.begin(), std::min<size_t>(dialog.lpstrFile.size(), dialog.nMaxFile - 1), file.begin());
  ::OPENFILENAMEW record{};
  record.lStructSize = sizeof record;
  record.hwndOwner = native(dialog.hwndOwner);
  record.lpstrFilter = filter.empty() ? nullptr : system::wideOf(filter);
  record.lpstrFile = file.data();
  record.nMaxFile = dialog.nMaxFile;
  record.Flags = dialog.Flags;
  if (!::GetOpenFileNameW(&record)) {
    const DWORD code = ::CommDlgExtendedError();
    if (code == 0) return false;  // cancelled
    if (code == FNERR_BUFFERTOOSMALL) return systemError(ERROR_INSUFFICIENT_BUFFER);
    return Error("GetOpenFileNameW: common dialog error " + std::to_string(code));
  }
  dialog.lpstrFile = system::u16Of(file.c_str(), std::wcslen(file.c_str()));
  return true;
}

}  // namespace vrel::win
