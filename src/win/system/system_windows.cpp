#include <algorithm>
#include <bit>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "win/system/system_desktop.h"
#include "win/window_constants.h"

// The names of the values of owner drawing and of the controls that the interface colours,
// which the system's headers define too. Read here, before those headers make macros of them,
// they are ours; read again after, the system's.
#define VREL_CONTROL_VALUES                                                                                       \
  WM_DRAWITEM, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORSTATIC, WM_WINDOWPOSCHANGED, ODT_LISTBOX,          \
      ODT_COMBOBOX, ODT_BUTTON, ODT_STATIC, ODA_DRAWENTIRE, ODS_SELECTED, ODS_DISABLED, ODS_CHECKED, ODS_FOCUS,    \
      BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_CHECKBOX, BS_AUTOCHECKBOX, BS_RADIOBUTTON, BS_AUTORADIOBUTTON,          \
      BS_OWNERDRAW, BS_TYPEMASK, BS_MULTILINE, SS_OWNERDRAW, LBS_OWNERDRAWFIXED, LBS_HASSTRINGS

namespace vrel::win {
namespace {
constexpr int64_t kOurControlValues[] = {VREL_CONTROL_VALUES};
}  // namespace
}  // namespace vrel::win

// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <commctrl.h>

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

namespace {

// Records that window procedures read through lParam, and those passed to the system as they
// are: byte for byte the system's, each field at the system's offset with the system's size.
#define VREL_SAME_FIELD(record, field)                         \
  (offsetof(::record, field) == offsetof(record, field) && \
   sizeof(std::declval<::record>().field) == sizeof(std::declval<record>().field))
static_assert(sizeof(::CREATESTRUCTW) == sizeof(CREATESTRUCTW) && VREL_SAME_FIELD(CREATESTRUCTW, lpCreateParams) &&
              VREL_SAME_FIELD(CREATESTRUCTW, hInstance) && VREL_SAME_FIELD(CREATESTRUCTW, hMenu) &&
              VREL_SAME_FIELD(CREATESTRUCTW, hwndParent) && VREL_SAME_FIELD(CREATESTRUCTW, cy) &&
              VREL_SAME_FIELD(CREATESTRUCTW, cx) && VREL_SAME_FIELD(CREATESTRUCTW, y) && VREL_SAME_FIELD(CREATESTRUCTW, x) &&
              VREL_SAME_FIELD(CREATESTRUCTW, style) && VREL_SAME_FIELD(CREATESTRUCTW, lpszName) &&
              VREL_SAME_FIELD(CREATESTRUCTW, lpszClass) && VREL_SAME_FIELD(CREATESTRUCTW, dwExStyle));
static_assert(sizeof(::WINDOWPOS) == sizeof(WINDOWPOS) && VREL_SAME_FIELD(WINDOWPOS, hwnd) &&
              VREL_SAME_FIELD(WINDOWPOS, hwndInsertAfter) && VREL_SAME_FIELD(WINDOWPOS, x) && VREL_SAME_FIELD(WINDOWPOS, y) &&
              VREL_SAME_FIELD(WINDOWPOS, cx) && VREL_SAME_FIELD(WINDOWPOS, cy) && VREL_SAME_FIELD(WINDOWPOS, flags));
static_assert(sizeof(::DRAWITEMSTRUCT) == sizeof(DRAWITEMSTRUCT) && VREL_SAME_FIELD(DRAWITEMSTRUCT, CtlType) &&
              VREL_SAME_FIELD(DRAWITEMSTRUCT, CtlID) && VREL_SAME_FIELD(DRAWITEMSTRUCT, itemID) &&
              VREL_SAME_FIELD(DRAWITEMSTRUCT, itemAction) && VREL_SAME_FIELD(DRAWITEMSTRUCT, itemState) &&
              VREL_SAME_FIELD(DRAWITEMSTRUCT, hwndItem) && VREL_SAME_FIELD(DRAWITEMSTRUCT, hDC) &&
              VREL_SAME_FIELD(DRAWITEMSTRUCT, rcItem) && VREL_SAME_FIELD(DRAWITEMSTRUCT, itemData));
static_assert(sizeof(::MINMAXINFO) == sizeof(MINMAXINFO) && VREL_SAME_FIELD(MINMAXINFO, ptReserved) &&
              VREL_SAME_FIELD(MINMAXINFO, ptMaxSize) && VREL_SAME_FIELD(MINMAXINFO, ptMaxPosition) &&
              VREL_SAME_FIELD(MINMAXINFO, ptMinTrackSize) && VREL_SAME_FIELD(MINMAXINFO, ptMaxTrackSize));
static_assert(sizeof(::PAINTSTRUCT) == sizeof(PAINTSTRUCT) && VREL_SAME_FIELD(PAINTSTRUCT, hdc) &&
              VREL_SAME_FIELD(PAINTSTRUCT, fErase) && VREL_SAME_FIELD(PAINTSTRUCT, rcPaint) &&
              VREL_SAME_FIELD(PAINTSTRUCT, fRestore) && VREL_SAME_FIELD(PAINTSTRUCT, fIncUpdate) &&
              VREL_SAME_FIELD(PAINTSTRUCT, rgbReserved));
static_assert(sizeof(::SCROLLINFO) == sizeof(SCROLLINFO) && VREL_SAME_FIELD(SCROLLINFO, cbSize) &&
              VREL_SAME_FIELD(SCROLLINFO, fMask) && VREL_SAME_FIELD(SCROLLINFO, nMin) && VREL_SAME_FIELD(SCROLLINFO, nMax) &&
              VREL_SAME_FIELD(SCROLLINFO, nPage) && VREL_SAME_FIELD(SCROLLINFO, nPos) &&
              VREL_SAME_FIELD(SCROLLINFO, nTrackPos));
#undef VREL_SAME_FIELD

constexpr int64_t kSystemControlValues[] = {VREL_CONTROL_VALUES};
static_assert(std::ranges::equal(kOurControlValues, kSystemControlValues));
#undef VREL_CONTROL_VALUES

::RECT nativeRect(const RECT& r) { return ::RECT{r.left, r.top, r.right, r.bottom}; }
RECT ourRect(const ::RECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
::HDWP nativeBatch(HDWP batch) { return reinterpret_cast<::HDWP>(static_cast<uintptr_t>(batch)); }
HDWP ourBatch(::HDWP batch) { return HDWP{reinterpret_cast<uintptr_t>(batch)}; }

// The values of a window that the interface names (GWL_STYLE, GWL_EXSTYLE, GWLP_ID,
// GWLP_USERDATA, GWLP_HINSTANCE, GWLP_HWNDPARENT); another one, such as the procedure that our
// class trampoline stands for, is not the caller's to read or change.
bool namedIndex(int index) {
  return index == GWL_STYLE || index == GWL_EXSTYLE || index == GWLP_ID || index == GWLP_USERDATA ||
         index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT;
}

// Styles are 32-bit values, which the system widens with their sign.
int64_t windowValue(int index, ::LONG_PTR value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) return static_cast<int64_t>(static_cast<uint32_t>(value));
  return value;
}

struct Enumeration {
  const std::function<bool(HWND)>& each;
  bool stopped = false;
};

BOOL CALLBACK enumerated(::HWND hwnd, ::LPARAM context) {
  auto* e = reinterpret_cast<Enumeration*>(context);
  if (e->each(ours(hwnd))) return TRUE;
  e->stopped = true;
  return FALSE;
}

// Our subclass procedures behind one system procedure: the system names a subclass by
// procedure and id, so each of our pairs gets its own id, a record kept for the process.
struct Subclass {
  SUBCLASSPROC proc;
  uint64_t id;
};

struct Subclasses {
  std::mutex mu;
  std::map<std::pair<SUBCLASSPROC, uint64_t>, std::unique_ptr<Subclass>> records;
};

Subclasses& subclasses() {
  static auto* all = new Subclasses();
  return *all;
}

// Made on first use; null for a pair never installed when `make` is false.
const Subclass* subclassRecord(SUBCLASSPROC proc, uint64_t id, bool make) {
  Subclasses& all = subclasses();
  std::lock_guard lock(all.mu);
  auto it = all.records.find({proc, id});
  if (it != all.records.end()) return it->second.get();
  if (!make) return nullptr;
  return all.records.emplace(std::pair{proc, id}, std::make_unique<Subclass>(Subclass{proc, id})).first->second.get();
}

LRESULT CALLBACK subclassTrampoline(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam, ::UINT_PTR id,
                                    ::DWORD_PTR refData) {
  const auto* record = reinterpret_cast<const Subclass*>(id);
  return record->proc(ours(hwnd), msg, wParam, lParam, record->id, refData);
}

}  // namespace

LRESULT SystemDesktop::sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(native(hwnd), msg, wParam, lParam);
}

Result<int64_t> SystemDesktop::getWindowLongPtr(HWND hwnd, int index) {
  if (!namedIndex(index)) return systemError(ERROR_INVALID_PARAMETER);
  // 0 is a value too: only an error the call set is a failure.
  ::SetLastError(0);
  const ::LONG_PTR value = ::GetWindowLongPtrW(native(hwnd), index);
  if (value == 0 && ::GetLastError() != 0) return lastError();
  return windowValue(index, value);
}

Result<int64_t> SystemDesktop::setWindowLongPtr(HWND hwnd, int index, int64_t value) {
  if (!namedIndex(index)) return systemError(ERROR_INVALID_PARAMETER);
  ::SetLastError(0);
  const ::LONG_PTR previous = ::SetWindowLongPtrW(native(hwnd), index, value);
  if (previous == 0 && ::GetLastError() != 0) return lastError();
  return windowValue(index, previous);
}

Result<void> SystemDesktop::setWindowText(HWND hwnd, std::u16string_view text) {
  const std::u16string copy(text);
  if (!::SetWindowTextW(native(hwnd), system::wideOf(copy))) return lastError();
  return {};
}

std::u16string SystemDesktop::getWindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(native(hwnd));
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(native(hwnd), text.data(), static_cast<int>(text.size()));
  return system::u16Of(text.data(), static_cast<size_t>(std::max(copied, 0)));
}

int SystemDesktop::getWindowTextLength(HWND hwnd) { return ::GetWindowTextLengthW(native(hwnd)); }

HWND SystemDesktop::getDlgItem(HWND parent, int id) { return ours(::GetDlgItem(native(parent), id)); }

int SystemDesktop::getDlgCtrlID(HWND hwnd) { return ::GetDlgCtrlID(native(hwnd)); }

Result<void> SystemDesktop::setDlgItemText(HWND parent, int id, std::u16string_view text) {
  const std::u16string copy(text);
  if (!::SetDlgItemTextW(native(parent), id, system::wideOf(copy))) return lastError();
  return {};
}

bool SystemDesktop::enableWindow(HWND hwnd, bool enable) { return ::EnableWindow(native(hwnd), enable) != 0; }

bool SystemDesktop::isWindowEnabled(HWND hwnd) { return ::IsWindowEnabled(native(hwnd)) != 0; }

bool SystemDesktop::isWindow(HWND hwnd) { return ::IsWindow(native(hwnd)) != 0; }

bool SystemDesktop::isChild(HWND parent, HWND hwnd) { return ::IsChild(native(parent), native(hwnd)) != 0; }

HWND SystemDesktop::getAncestor(HWND hwnd, UINT flags) { return ours(::GetAncestor(native(hwnd), flags)); }

Result<void> SystemDesktop::enumWindows(const std::function<bool(HWND)>& each) {
  Enumeration e{each};
  // FALSE also when the callback stopped it.
  if (!::EnumWindows(enumerated, reinterpret_cast<::LPARAM>(&e)) && !e.stopped) return lastError();
  return {};
}

void SystemDesktop::enumChildWindows(HWND parent, const std::function<bool(HWND)>& each) {
  Enumeration e{each};
  ::EnumChildWindows(native(parent), enumerated, reinterpret_cast<::LPARAM>(&e));
}

Result<RECT> SystemDesktop::getClientRect(HWND hwnd) {
  ::RECT r{};
  if (!::GetClientRect(native(hwnd), &r)) return lastError();
  return ourRect(r);
}

Result<RECT> SystemDesktop::getWindowRect(HWND hwnd) {
  ::RECT r{};
  if (!::GetWindowRect(native(hwnd), &r)) return lastError();
  return ourRect(r);
}

Result<POINT> SystemDesktop::clientToScreen(HWND hwnd, POINT point) {
  ::POINT p{point.x, point.y};
  if (!::ClientToScreen(native(hwnd), &p)) return lastError();
  return POINT{p.x, p.y};
}

Result<POINT> SystemDesktop::screenToClient(HWND hwnd, POINT point) {
  ::POINT p{point.x, point.y};
  if (!::ScreenToClient(native(hwnd), &p)) return lastError();
  return POINT{p.x, p.y};
}

Result<void> SystemDesktop::setWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!::SetWindowPos(native(hwnd), native(insertAfter), x, y, cx, cy, flags)) return lastError();
  return {};
}

Result<void> SystemDesktop::moveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
  if (!::MoveWindow(native(hwnd), x, y, width, height, repaint)) return lastError();
  return {};
}

Result<HDWP> SystemDesktop::beginDeferWindowPos(int count) {
  const ::HDWP batch = ::BeginDeferWindowPos(count);
  if (batch == nullptr) return lastError();
  return ourBatch(batch);
}

Result<HDWP> SystemDesktop::deferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                           UINT flags) {
  // The batch may move in memory: the caller goes on with the handle this returns.
  const ::HDWP next = ::DeferWindowPos(nativeBatch(batch), native(hwnd), native(insertAfter), x, y, cx, cy, flags);
  if (next == nullptr) return lastError();
  return ourBatch(next);
}

Result<void> SystemDesktop::endDeferWindowPos(HDWP batch) {
  if (!::EndDeferWindowPos(nativeBatch(batch))) return lastError();
  return {};
}

Result<void> SystemDesktop::showScrollBar(HWND hwnd, int bar, bool show) {
  if (!::ShowScrollBar(native(hwnd), bar, show)) return lastError();
  return {};
}

int SystemDesktop::setScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw) {
  const auto record = std::bit_cast<::SCROLLINFO>(info);
  return ::SetScrollInfo(native(hwnd), bar, &record, redraw);
}

Result<void> SystemDesktop::getScrollInfo(HWND hwnd, int bar, SCROLLINFO& info) {
  auto record = std::bit_cast<::SCROLLINFO>(info);
  if (!::GetScrollInfo(native(hwnd), bar, &record)) return lastError();
  info = std::bit_cast<SCROLLINFO>(record);
  return {};
}

HWND SystemDesktop::setFocus(HWND hwnd) { return ours(::SetFocus(native(hwnd))); }

HWND SystemDesktop::getFocus() { return ours(::GetFocus()); }

HWND SystemDesktop::getActiveWindow() { return ours(::GetActiveWindow()); }

HWND SystemDesktop::setCapture(HWND hwnd) { return ours(::SetCapture(native(hwnd))); }

Result<void> SystemDesktop::releaseCapture() {
  if (!::ReleaseCapture()) return lastError();
  return {};
}

HWND SystemDesktop::getCapture() { return ours(::GetCapture()); }

Result<void> SystemDesktop::invalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  const ::RECT r = rect != nullptr ? nativeRect(*rect) : ::RECT{};
  if (!::InvalidateRect(native(hwnd), rect != nullptr ? &r : nullptr, erase)) return lastError();
  return {};
}

Result<void> SystemDesktop::validateRect(HWND hwnd, const RECT* rect) {
  const ::RECT r = rect != nullptr ? nativeRect(*rect) : ::RECT{};
  if (!::ValidateRect(native(hwnd), rect != nullptr ? &r : nullptr)) return lastError();
  return {};
}

Result<void> SystemDesktop::updateWindow(HWND hwnd) {
  if (!::UpdateWindow(native(hwnd))) return lastError();
  return {};
}

Result<void> SystemDesktop::redrawWindow(HWND hwnd, const RECT* rect, UINT flags) {
  const ::RECT r = rect != nullptr ? nativeRect(*rect) : ::RECT{};
  if (!::RedrawWindow(native(hwnd), rect != nullptr ? &r : nullptr, nullptr, flags)) return lastError();
  return {};
}

std::optional<RECT> SystemDesktop::getUpdateRect(HWND hwnd) {
  ::RECT r{};
  if (!::GetUpdateRect(native(hwnd), &r, FALSE)) return std::nullopt;
  return ourRect(r);
}

HDC SystemDesktop::beginPaint(HWND hwnd, PAINTSTRUCT& paint) {
  ::PAINTSTRUCT record{};
  const ::HDC dc = ::BeginPaint(native(hwnd), &record);
  paint = std::bit_cast<PAINTSTRUCT>(record);
  return HDC{reinterpret_cast<uintptr_t>(dc)};
}

void SystemDesktop::endPaint(HWND hwnd, const PAINTSTRUCT& paint) {
  const auto record = std::bit_cast<::PAINTSTRUCT>(paint);
  ::EndPaint(native(hwnd), &record);
}

Result<uint64_t> SystemDesktop::setTimer(HWND hwnd, uint64_t id, UINT milliseconds) {
  const ::UINT_PTR timer = ::SetTimer(native(hwnd), id, milliseconds, nullptr);
  if (timer == 0) return lastError();
  return timer;
}

Result<void> SystemDesktop::killTimer(HWND hwnd, uint64_t id) {
  if (!::KillTimer(native(hwnd), id)) return lastError();
  return {};
}

bool SystemDesktop::setWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id, uint64_t refData) {
  if (proc == nullptr) return false;
  const auto key = reinterpret_cast<::UINT_PTR>(subclassRecord(proc, id, true));
  return ::SetWindowSubclass(native(hwnd), subclassTrampoline, key, refData) != 0;
}

bool SystemDesktop::removeWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id) {
  const Subclass* record = subclassRecord(proc, id, false);
  if (record == nullptr) return false;
  return ::RemoveWindowSubclass(native(hwnd), subclassTrampoline, reinterpret_cast<::UINT_PTR>(record)) != 0;
}

LRESULT SystemDesktop::defSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::DefSubclassProc(native(hwnd), msg, wParam, lParam);
}

int16_t SystemDesktop::getKeyState(int vk) { return ::GetKeyState(vk); }

ULONG_PTR SystemDesktop::getMessageExtraInfo() { return static_cast<ULONG_PTR>(::GetMessageExtraInfo()); }

}  // namespace vrel::win
