// Handles and records of the stand-in, laid out byte for byte as on 64-bit Windows so that
// code which parses raw buffers or hook records reads the real offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vrel::win {

using UINT = uint32_t;
using DWORD = uint32_t;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;
using ULONG_PTR = uint64_t;
using ATOM = uint16_t;

// Handles are distinct types so that a window is never passed where a hook is expected.
enum class HWND : uint64_t {};
enum class HHOOK : uint64_t {};
enum class HINSTANCE : uint64_t {};
enum class HRAWINPUT : uint64_t {};
enum class HKL : uint64_t {};
enum class HWINEVENTHOOK : uint64_t {};
// A kernel object handle (events); HANDLE{} is none.
enum class HANDLE : uint64_t {};
// A global memory block (GlobalAlloc); HGLOBAL{} is none. A file drop is one such block.
enum class HGLOBAL : uint64_t {};
using HDROP = HGLOBAL;
// A device context (BeginPaint, WM_DRAWITEM, WM_CTLCOLOR*); drawing into it is not this layer's.
enum class HDC : uint64_t {};
// A deferred-positioning batch (BeginDeferWindowPos).
enum class HDWP : uint64_t {};
// A drawing object (brush, pen, font, bitmap): one handle type, as SelectObject and
// DeleteObject take any of them; the drawing layer checks the kind behind each handle.
enum class HGDIOBJ : uint64_t {};
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
// An icon (LoadImageW, CreateIconFromResourceEx, a notification-area icon's); HICON{} is none.
enum class HICON : uint64_t {};
// A mouse cursor (LoadCursorW); HCURSOR{} is none.
enum class HCURSOR : uint64_t {};

inline constexpr HWND kNoWindow{0};
// HWND_MESSAGE, the parent that makes a message-only window.
inline constexpr HWND HWND_MESSAGE{static_cast<uint64_t>(-3)};

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;  // exclusive
  int32_t bottom = 0;  // exclusive
  friend bool operator==(const RECT&, const RECT&) = default;
};

// `p` lies in `r`, whose right and bottom edges are outside it.
constexpr bool rectHolds(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

struct MSG {
  HWND hwnd{};
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
  DWORD lPrivate = 0;  // the stand-in's: what kind of input the message came from (kInput*)
  // The stand-in's: the input record's extra information, which GetMessageExtraInfo answers
  // once the message is taken.
  ULONG_PTR extraInfo = 0;
};

// GUITHREADINFO; cbSize must be kGuiThreadInfoSize.
struct GUITHREADINFO {
  DWORD cbSize = 0;
  DWORD flags = 0;  // GUI_*
  HWND hwndActive{};
  HWND hwndFocus{};
  HWND hwndCapture{};
  HWND hwndMenuOwner{};
  HWND hwndMoveSize{};
  HWND hwndCaret{};
  RECT rcCaret;
};
inline constexpr DWORD kGuiThreadInfoSize = 72;
static_assert(sizeof(GUITHREADINFO) == kGuiThreadInfoSize);

// DROPFILES, the header of a file drop block (CF_HDROP); the path list follows at pFiles.
struct DROPFILES {
  DWORD pFiles = 0;
  POINT pt;
  int32_t fNC = 0;    // BOOL
  int32_t fWide = 0;  // BOOL: the paths are UTF-16, else in the ANSI code page
};
static_assert(sizeof(DROPFILES) == 20 && offsetof(DROPFILES, fWide) == 16);

// Callbacks: a hook procedure (HOOKPROC) and a window procedure (WNDPROC).
using HOOKPROC = std::function<LRESULT(int code, WPARAM wParam, LPARAM lParam)>;
using WNDPROC = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
// A dialog procedure: TRUE when it handled the message.
using DLGPROC = std::function<intptr_t(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
// A subclass procedure (SetWindowSubclass); a plain function, since the procedure and the id
// together name the subclass.
using SUBCLASSPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, uint64_t idSubclass,
                                 uint64_t refData);
using WINEVENTPROC = std::function<void(HWINEVENTHOOK hook, DWORD event, HWND hwnd, int32_t idObject,
                                        int32_t idChild, DWORD idEventThread, DWORD dwmsEventTime)>;

// WNDCLASSEXW, reduced to the members this system fills. cbSize must be kWndClassExWSize.
inline constexpr UINT kWndClassExWSize = 80;
struct WNDCLASSEXW {
  UINT cbSize = 0;
  UINT style = 0;
  WNDPROC lpfnWndProc;
  HINSTANCE hInstance{};
  std::u16string lpszClassName;
  // What WM_ERASEBKGND fills the client area with by default; none leaves it as it is.
  HBRUSH hbrBackground{};
  // Kept for GetClassInfoExW; the stand-in shows no cursor and no window icon.
  HICON hIcon{};
  HICON hIconSm{};
  HCURSOR hCursor{};
};

// CREATESTRUCTW, reached through the lParam of WM_CREATE.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance{};
  uint64_t hMenu = 0;  // a child's id
  HWND hwndParent{};
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  int32_t style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// WINDOWPOS, reached through the lParam of WM_WINDOWPOSCHANGED.
struct WINDOWPOS {
  HWND hwnd{};
  HWND hwndInsertAfter{};
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  UINT flags = 0;
};

// DRAWITEMSTRUCT, reached through the lParam of WM_DRAWITEM.
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;  // ODT_*
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;  // ODA_*
  UINT itemState = 0;   // ODS_*
  HWND hwndItem{};
  HDC hDC{};
  RECT rcItem;
  ULONG_PTR itemData = 0;
};
static_assert(sizeof(DRAWITEMSTRUCT) == 64);

// MINMAXINFO, reached through the lParam of WM_GETMINMAXINFO.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
  HDC hdc{};
  int32_t fErase = 0;
  RECT rcPaint;
  int32_t fRestore = 0;
  int32_t fIncUpdate = 0;
  uint8_t rgbReserved[32] = {};
};

struct SCROLLINFO {
  UINT cbSize = 28;
  UINT fMask = 0;  // SIF_*
  int32_t nMin = 0;
  int32_t nMax = 0;
  UINT nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};

// SendInput records.
struct MOUSEINPUT {
  int32_t dx = 0;
  int32_t dy = 0;
  DWORD mouseData = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};
struct KEYBDINPUT {
  uint16_t wVk = 0;
  uint16_t wScan = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};
struct INPUT {
  DWORD type = 0;  // INPUT_MOUSE or INPUT_KEYBOARD
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
  INPUT() : mi{} {}
};
inline constexpr int kInputSize = 40;
static_assert(sizeof(INPUT) == kInputSize);
static_assert(offsetof(INPUT, mi) == 8);
static_assert(offsetof(MOUSEINPUT, dwExtraInfo) == 24);
static_assert(offsetof(KEYBDINPUT, dwExtraInfo) == 16);

// Low-level hook records, reached through the hook's lParam.
struct MSLLHOOKSTRUCT {
  POINT pt;
  DWORD mouseData = 0;
  DWORD flags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};
struct KBDLLHOOKSTRUCT {
  DWORD vkCode = 0;
  DWORD scanCode = 0;
  DWORD flags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};
static_assert(sizeof(MSLLHOOKSTRUCT) == 32 && offsetof(MSLLHOOKSTRUCT, dwExtraInfo) == 24);
static_assert(sizeof(KBDLLHOOKSTRUCT) == 24 && offsetof(KBDLLHOOKSTRUCT, dwExtraInfo) == 16);

// Raw Input registration and data.
struct RAWINPUTDEVICE {
  uint16_t usUsagePage = 0;
  uint16_t usUsage = 0;
  DWORD dwFlags = 0;
  HWND hwndTarget{};
};
inline constexpr UINT kRawInputDeviceSize = 16;
static_assert(sizeof(RAWINPUTDEVICE) == kRawInputDeviceSize);

struct RAWINPUTHEADER {
  DWORD dwType = 0;
  DWORD dwSize = 0;
  uint64_t hDevice = 0;
  WPARAM wParam = 0;
};
struct RAWMOUSE {
  uint16_t usFlags = 0;
  uint16_t reserved = 0;
  uint16_t usButtonFlags = 0;
  uint16_t usButtonData = 0;
  uint32_t ulRawButtons = 0;
  int32_t lLastX = 0;
  int32_t lLastY = 0;
  uint32_t ulExtraInformation = 0;
};
struct RAWKEYBOARD {
  uint16_t MakeCode = 0;
  uint16_t Flags = 0;
  uint16_t Reserved = 0;
  uint16_t VKey = 0;
  uint32_t Message = 0;
  uint32_t ExtraInformation = 0;
};
inline constexpr UINT kRawInputHeaderSize = 24;
static_assert(sizeof(RAWINPUTHEADER) == kRawInputHeaderSize);
static_assert(sizeof(RAWMOUSE) == 24 && offsetof(RAWMOUSE, lLastX) == 12);
static_assert(sizeof(RAWKEYBOARD) == 16);
// Whole buffers: header then device record (mouse 48 bytes, keyboard 40 bytes).
inline constexpr UINT kRawMouseInputSize = kRawInputHeaderSize + sizeof(RAWMOUSE);
inline constexpr UINT kRawKeyboardInputSize = kRawInputHeaderSize + sizeof(RAWKEYBOARD);

}  // namespace vrel::win
