#include "win/system/system_controls.h"

#include <iterator>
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

::UINT dpiOf(::HWND hwnd) {
  using Function = ::UINT(WINAPI*)(::HWND);
  static const auto get = optionalFunction<Function>(L"user32.dll", "GetDpiForWindow");
  const ::UINT dpi = get != nullptr ? get(hwnd) : 0;
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// A disabled button without a style embosses its label (white under a grey shadow) and fills its
// mark with the light button face, which on the interface's dark pages reads as enabled: it is
// painted here as the simulated desktop paints it, the mark on the page's colours framed in the
// shadow colour, the tick and the label in the system's grey text colour, in the system's places.
void paintDisabledMark(::HWND hwnd, ::HDC dc) {
  ::RECT client{};
  ::GetClientRect(hwnd, &client);
  auto brush = reinterpret_cast<::HBRUSH>(
      ::SendMessageW(::GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<::WPARAM>(dc), reinterpret_cast<::LPARAM>(hwnd)));
  if (brush == nullptr) brush = ::GetSysColorBrush(COLOR_BTNFACE);
  ::FillRect(dc, &client, brush);
  if (auto font = reinterpret_cast<::HGDIOBJ>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)); font != nullptr) {
    ::SelectObject(dc, font);
  }
  const int size = 12 * static_cast<int>(dpiOf(hwnd)) / USER_DEFAULT_SCREEN_DPI + 1;
  const int top = (client.bottom - client.top - size) / 2 + client.top;
  const ::RECT box{client.left, top, client.left + size, top + size};
  const ::LONG_PTR type = ::GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_TYPEMASK;
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  const bool ticked = ::SendMessageW(hwnd, BM_GETCHECK, 0, 0) != BST_UNCHECKED;
  const int inset = size / 4;
  const ::RECT tick{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
  if (radio) {
    const ::HPEN frame = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    const ::HGDIOBJ pen = ::SelectObject(dc, frame);
    const ::HGDIOBJ fill = ::SelectObject(dc, brush);
    ::Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (ticked) {
      ::SelectObject(dc, ::GetStockObject(NULL_PEN));
      ::SelectObject(dc, ::GetSysColorBrush(COLOR_GRAYTEXT));
      ::Ellipse(dc, tick.left, tick.top, tick.right + 1, tick.bottom + 1);
    }
    ::SelectObject(dc, fill);
    ::SelectObject(dc, pen);
    ::DeleteObject(frame);
  } else {
    ::FrameRect(dc, &box, ::GetSysColorBrush(COLOR_BTNSHADOW));
    if (ticked) ::FillRect(dc, &tick, ::GetSysColorBrush(COLOR_GRAYTEXT));
  }
  // The label starts half a digit's width after the mark, as the system places it.
  ::SIZE digit{};
  ::GetTextExtentPoint32W(dc, L"0", 1, &digit);
  ::RECT label{box.right + digit.cx / 2, client.top, client.right, client.bottom};
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

constexpr ::UINT_PTR kPlainMarkSubclass = 1;

::LRESULT CALLBACK plainMarkProc(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam, ::UINT_PTR, ::DWORD_PTR) {
  if (msg == WM_PAINT && !::IsWindowEnabled(hwnd)) {
    ::PAINTSTRUCT ps;
    if (::HDC dc = ::BeginPaint(hwnd, &ps); dc != nullptr) {
      paintDisabledMark(hwnd, dc);
      ::EndPaint(hwnd, &ps);
    }
    return 0;
  }
  if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, plainMarkProc, kPlainMarkSubclass);
  const ::LRESULT result = ::DefSubclassProc(hwnd, msg, wParam, lParam);
  // These the button may paint at once, outside WM_PAINT: the label is painted again ours.
  switch (msg) {
    case BM_SETCHECK:
    case BM_SETSTATE:
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFONT:
      if (!::IsWindowEnabled(hwnd)) ::InvalidateRect(hwnd, nullptr, FALSE);
      break;
    default: break;
  }
  return result;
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
  ::SetWindowSubclass(native(hwnd), plainMarkProc, kPlainMarkSubclass, 0);
}

void adjustDialogControls(HWND dialog) {
  ::EnumChildWindows(
      native(dialog),
      [](::HWND child, ::LPARAM) -> ::BOOL {
        wchar_t name[32] = {};
        const int length = ::GetClassNameW(child, name, static_cast<int>(std::size(name)));
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
        adjustNewControl(ours(child), std::u16string_view(reinterpret_cast<const char16_t*>(name), length > 0 ? length : 0),
                         style);
        return TRUE;
      },
      0);
}

}  // namespace vrel::win::system
