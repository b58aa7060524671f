// Windows: rectangles, moves and sizes (also in deferred batches), scroll bars, and the
// painting bookkeeping.
#include <algorithm>

#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/errors.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// The width of a vertical bar and the height of a horizontal one, at 96 DPI.
constexpr int kScrollBarSize = 17;

// The bars of a window grow with the DPI of its top-level window's screen, as
// GetSystemMetricsForDpi says; under the desktop's lock.
int scrollBarSize(const DesktopState& s, const WindowEntry& w) {
  const WindowEntry* top = &w;
  while (top->style & WS_CHILD) {
    auto parent = s.windows.find(top->parent);
    if (parent == s.windows.end()) break;
    top = &parent->second;
  }
  const int monitor = s.monitorOf(top->rect, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = monitor >= 0 && static_cast<size_t>(monitor) < s.dpis.size() ? s.dpis[monitor] : kDefaultDpi;
  return static_cast<int>((int64_t{kScrollBarSize} * dpi + kDefaultDpi / 2) / kDefaultDpi);
}

RECT clientOf(const DesktopState& s, const WindowEntry& w) {
  const int bar = w.vScroll.shown || w.hScroll.shown ? scrollBarSize(s, w) : 0;
  int width = w.rect.right - w.rect.left - (w.vScroll.shown ? bar : 0);
  int height = w.rect.bottom - w.rect.top - (w.hScroll.shown ? bar : 0);
  return RECT{0, 0, std::max(width, 0), std::max(height, 0)};
}

RECT unite(const std::optional<RECT>& a, const RECT& b) {
  if (!a) return b;
  return RECT{std::min(a->left, b.left), std::min(a->top, b.top), std::max(a->right, b.right),
              std::max(a->bottom, b.bottom)};
}

LPARAM sizeLParam(const RECT& client) {
  return MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom));
}

}  // namespace

namespace {

// The screen position of the window's client origin; under the desktop's lock.
POINT clientOrigin(DesktopState& s, HWND hwnd) {
  POINT origin;
  auto it = s.windows.find(hwnd);
  while (it != s.windows.end()) {
    origin.x += it->second.rect.left;
    origin.y += it->second.rect.top;
    if (!(it->second.style & WS_CHILD)) break;
    it = s.windows.find(it->second.parent);
  }
  return origin;
}

}  // namespace

Result<RECT> Desktop::getClientRect(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return clientOf(*s_, it->second);
}

Result<RECT> Desktop::getWindowRect(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  POINT o = clientOrigin(*s_, hwnd);
  const RECT& r = it->second.rect;
  return RECT{o.x, o.y, o.x + (r.right - r.left), o.y + (r.bottom - r.top)};
}

Result<POINT> Desktop::clientToScreen(HWND hwnd, POINT point) {
  std::unique_lock lock(s_->mu);
  if (!s_->windows.contains(hwnd) && link_) {
    lock.unlock();
    return link_->call<&Desktop::clientToScreen>(hwnd, point);  // another program's window
  }
  if (!s_->windows.contains(hwnd)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  POINT o = clientOrigin(*s_, hwnd);
  return POINT{point.x + o.x, point.y + o.y};
}

Result<POINT> Desktop::screenToClient(HWND hwnd, POINT point) {
  std::lock_guard lock(s_->mu);
  if (!s_->windows.contains(hwnd)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  POINT o = clientOrigin(*s_, hwnd);
  return POINT{point.x - o.x, point.y - o.y};
}

Result<void> Desktop::placeWindow(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{hwnd, insertAfter, x, y, std::max(cx, 0), std::max(cy, 0), flags};
  std::optional<WindowEntry> facts;
  bool shownChanged = false;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    WindowEntry& w = it->second;
    RECT r = w.rect;
    if (flags & SWP_NOMOVE) {
      pos.x = r.left;
      pos.y = r.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = r.right - r.left;
      pos.cy = r.bottom - r.top;
    } else if (w.classHeight > 0) {
      pos.cy = w.classHeight;
    }
    if (pos.x == r.left && pos.y == r.top) pos.flags |= SWP_NOMOVE;
    if (pos.cx == r.right - r.left && pos.cy == r.bottom - r.top) pos.flags |= SWP_NOSIZE;
    w.rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    if ((flags & SWP_SHOWWINDOW) || (flags & SWP_HIDEWINDOW)) {
      bool show = flags & SWP_SHOWWINDOW;
      shownChanged = show != w.visible;
      w.visible = show && !w.messageOnly;
      w.style = show ? w.style | WS_VISIBLE : w.style & ~WS_VISIBLE;
    }
    if (!(flags & SWP_NOZORDER)) {
      if (w.style & WS_CHILD) {
        if (insertAfter == HWND_TOP) w.createOrder = 0;
        if (insertAfter == HWND_BOTTOM) w.createOrder = s_->nextCreateOrder++;
      } else if (std::find(s_->zOrder.begin(), s_->zOrder.end(), hwnd) != s_->zOrder.end()) {
        std::erase(s_->zOrder, hwnd);
        if (insertAfter == HWND_BOTTOM) {
          s_->zOrder.insert(s_->zOrder.begin(), hwnd);
        } else {
          s_->zOrder.push_back(hwnd);
        }
      }
    }
    if (!(pos.flags & SWP_NOSIZE) || shownChanged) {
      if (w.visible && !(flags & SWP_NOREDRAW)) w.update = clientOf(*s_, w);
    }
    // The host places the person's clicks by its own table, children included.
    if (link_) facts = w;
    // At a host the host tells the hooks of every program.
    if (!link_ && !(pos.flags & SWP_NOMOVE && pos.flags & SWP_NOSIZE)) {
      s_->raiseWinEventLocked(EVENT_OBJECT_LOCATIONCHANGE, hwnd);
    }
  }
  if (facts) (void)link_->updateWindow(*facts);
  if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) || shownChanged) {
    callWindow(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  return ok();
}

Result<void> Desktop::setWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("SetWindowPos")) return *err;
  }
  return placeWindow(hwnd, insertAfter, x, y, cx, cy, flags);
}

Result<void> Desktop::moveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("MoveWindow")) return *err;
  }
  return placeWindow(hwnd, kNoWindow, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

Result<HDWP> Desktop::beginDeferWindowPos(int count) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("BeginDeferWindowPos")) return *err;
  if (count < 0) return systemError(ERROR_INVALID_PARAMETER);
  HDWP batch{s_->newHandle()};
  s_->deferred[batch].reserve(static_cast<size_t>(count));
  return batch;
}

Result<HDWP> Desktop::deferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                     UINT flags) {
  std::lock_guard lock(s_->mu);
  auto it = s_->deferred.find(batch);
  if (it == s_->deferred.end()) return systemError(ERROR_INVALID_HANDLE);
  if (auto err = s_->failure("DeferWindowPos")) {
    s_->deferred.erase(it);
    return *err;
  }
  if (!s_->windows.contains(hwnd)) {
    s_->deferred.erase(it);
    return systemError(ERROR_INVALID_WINDOW_HANDLE);
  }
  it->second.push_back(DeferredMove{hwnd, insertAfter, x, y, cx, cy, flags});
  return batch;
}

Result<void> Desktop::endDeferWindowPos(HDWP batch) {
  std::vector<DeferredMove> moves;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->deferred.find(batch);
    if (it == s_->deferred.end()) return systemError(ERROR_INVALID_HANDLE);
    moves = std::move(it->second);
    s_->deferred.erase(it);
    if (auto err = s_->failure("EndDeferWindowPos")) return *err;
  }
  for (const DeferredMove& m : moves) TRY(placeWindow(m.hwnd, m.insertAfter, m.x, m.y, m.cx, m.cy, m.flags));
  return ok();
}

Result<void> Desktop::showScrollBar(HWND hwnd, int bar, bool show) {
  bool changed = false;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("ShowScrollBar")) return *err;
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) return systemError(ERROR_INVALID_PARAMETER);
    WindowEntry& w = it->second;
    auto apply = [&](ScrollBarState& state, DWORD bit) {
      if (state.shown == show) return;
      state.shown = show;
      w.style = show ? w.style | bit : w.style & ~bit;
      changed = true;
    };
    if (bar != SB_VERT) apply(w.hScroll, WS_HSCROLL);
    if (bar != SB_HORZ) apply(w.vScroll, WS_VSCROLL);
    if (changed && w.visible) w.update = clientOf(*s_, w);
  }
  if (changed) {
    RECT client = getClientRect(hwnd).value_or(RECT{});
    callWindow(hwnd, WM_SIZE, SIZE_RESTORED, sizeLParam(client));
  }
  return ok();
}

int Desktop::setScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return 0;
  SCROLLINFO& s = (bar == SB_HORZ ? it->second.hScroll : it->second.vScroll).info;
  if (info.fMask & SIF_RANGE) {
    s.nMin = info.nMin;
    s.nMax = info.nMax;
  }
  if (info.fMask & SIF_PAGE) s.nPage = info.nPage;
  if (info.fMask & SIF_POS) s.nPos = info.nPos;
  // The position stays where a full page still fits.
  int64_t top = std::max<int64_t>(s.nMin, static_cast<int64_t>(s.nMax) - std::max<int64_t>(s.nPage, 1) + 1);
  s.nPos = static_cast<int32_t>(std::clamp<int64_t>(s.nPos, s.nMin, top));
  return s.nPos;
}

Result<void> Desktop::getScrollInfo(HWND hwnd, int bar, SCROLLINFO& info) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  const SCROLLINFO& s = (bar == SB_HORZ ? it->second.hScroll : it->second.vScroll).info;
  if (info.fMask & SIF_RANGE) {
    info.nMin = s.nMin;
    info.nMax = s.nMax;
  }
  if (info.fMask & SIF_PAGE) info.nPage = s.nPage;
  if (info.fMask & SIF_POS) info.nPos = s.nPos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = s.nTrackPos;
  return ok();
}

// Painting bookkeeping.

Result<void> Desktop::invalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  WindowEntry& w = it->second;
  RECT area = rect != nullptr ? *rect : clientOf(*s_, w);
  if (area.right <= area.left || area.bottom <= area.top) return ok();
  w.update = unite(w.update, area);
  w.erase = w.erase || erase;
  if (SimThread* t = s_->thread(w.thread)) t->idle = false;
  s_->wakeThread(w.thread);
  return ok();
}

Result<void> Desktop::validateRect(HWND hwnd, const RECT*) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  it->second.update.reset();
  it->second.erase = false;
  return ok();
}

std::optional<RECT> Desktop::getUpdateRect(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  return it == s_->windows.end() ? std::nullopt : it->second.update;
}

Result<void> Desktop::updateWindow(HWND hwnd) {
  if (!isWindow(hwnd)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  if (!getUpdateRect(hwnd)) return ok();
  MSG paint;
  paint.hwnd = hwnd;
  paint.message = WM_PAINT;
  callWindow(hwnd, WM_PAINT, 0, 0);
  paintDispatched(paint);
  return ok();
}

Result<void> Desktop::redrawWindow(HWND hwnd, const RECT* rect, UINT flags) {
  std::vector<HWND> windows{hwnd};
  if (flags & RDW_ALLCHILDREN) enumChildWindows(hwnd, [&](HWND child) { windows.push_back(child); return true; });
  for (HWND h : windows) {
    if (flags & RDW_INVALIDATE) TRY(invalidateRect(h, h == hwnd ? rect : nullptr, flags & RDW_ERASE));
    if (flags & RDW_VALIDATE) TRY(validateRect(h, nullptr));
  }
  if (flags & RDW_UPDATENOW) {
    for (HWND h : windows) TRY(updateWindow(h));
  }
  return ok();
}

HDC Desktop::beginPaint(HWND hwnd, PAINTSTRUCT& paint) {
  paint = PAINTSTRUCT{};
  bool erase = false;
  std::shared_ptr<PaintSurfaces> surfaces;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return HDC{};
    paint.rcPaint = it->second.update.value_or(RECT{});
    erase = it->second.erase;
    it->second.update.reset();
    it->second.erase = false;
    surfaces = paint_;
    paint.hdc = surfaces ? HDC{} : HDC{s_->newHandle()};
  }
  if (surfaces) paint.hdc = surfaces->begin(hwnd, paint.rcPaint);
  if (erase) paint.fErase = sendMessage(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(paint.hdc), 0) == 0;
  return paint.hdc;
}

void Desktop::endPaint(HWND hwnd, const PAINTSTRUCT& paint) {
  std::shared_ptr<PaintSurfaces> surfaces;
  {
    std::lock_guard lock(s_->mu);
    surfaces = paint_;
  }
  if (surfaces) surfaces->end(hwnd, paint.hdc);
}

void Desktop::setPaintSurfaces(std::shared_ptr<PaintSurfaces> surfaces) {
  std::lock_guard lock(s_->mu);
  paint_ = std::move(surfaces);
}

}  // namespace vrel::win
