#include "win/system/system_controls.h"

#include <mutex>
#include <string>

#include "win/window_constants.h"
// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <commctrl.h>
#include <uxtheme.h>

namespace vrel::win::system {
namespace {

// The button types that draw their own label beside a mark.
bool labelledMark(DWORD style) {
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE: return true;
    default: return false;
  }
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

void registerCommonControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A failure shows where it matters: the trackbar's window cannot be made. The standard
    // classes go on their own, since version 5 of the controls may refuse their flag.
    for (::DWORD classes : {ICC_BAR_CLASSES, ICC_STANDARD_CLASSES}) {
      const ::INITCOMMONCONTROLSEX init{sizeof(::INITCOMMONCONTROLSEX), classes};
      ::InitCommonControlsEx(&init);
    }
  });
}

void adjustNewControl(HWND hwnd, std::u16string_view className, DWORD style) {
  if (!sameName(className, u"BUTTON") || !labelledMark(style)) return;
  // A name no style has, which leaves the button without one: the system then draws it as it
  // did before styles, in WM_CTLCOLORSTATIC's colours. (Empty names would mean the class's own
  // style to some systems.)
  ::SetWindowTheme(native(hwnd), L" ", L" ");
}

}  // namespace vrel::win::system
