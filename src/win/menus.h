// Popup menus (CreatePopupMenu, AppendMenuW, TrackPopupMenu, DestroyMenu) and the common
// open-file dialog (GetOpenFileNameW). Both record what they showed and wait for the person's
// choice (win/driver.h) while the calling thread keeps dispatching its messages, or take the
// choice a test scripted.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

enum class HMENU : uint64_t {};

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

struct MenuItem {
  uint64_t id = 0;
  std::u16string text;
  UINT flags = 0;  // MF_*
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// OPENFILENAMEW, reduced to the members this system fills.
struct OPENFILENAMEW {
  DWORD lStructSize = 152;
  HWND hwndOwner{};
  // Pairs of a description and a pattern, each ending in a NUL ("Programmes\0*.exe\0").
  std::u16string lpstrFilter;
  // In: the initial name; out: the chosen path, at most nMaxFile - 1 units.
  std::u16string lpstrFile;
  DWORD nMaxFile = 0;
  DWORD Flags = 0;
};

class Menus {
 public:
  virtual ~Menus() = default;

  virtual Result<HMENU> createPopupMenu() = 0;
  virtual Result<void> appendMenu(HMENU menu, UINT flags, uint64_t id, std::u16string_view text) = 0;
  virtual Result<void> destroyMenu(HMENU menu) = 0;
  // Shows the menu at the screen point for `owner`. With TPM_RETURNCMD the chosen id, 0 when
  // the menu was dismissed; otherwise the chosen item's WM_COMMAND is posted to the owner and
  // the result is 1, or 0 when the menu was dismissed. A greyed item cannot be chosen.
  virtual Result<int> trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) = 0;
  // True with the chosen path in lpstrFile; false when cancelled. With OFN_FILEMUSTEXIST a
  // name that does not exist is refused, as the dialog refuses it.
  virtual Result<bool> getOpenFileName(OPENFILENAMEW& dialog) = 0;
};

}  // namespace vrel::win
