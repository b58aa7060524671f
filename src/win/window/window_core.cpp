// Windows: creation and destruction, the procedure chain with its subclasses, sent messages,
// the default procedure, window words, texts, ids and families.
#include <algorithm>
#include <cstring>

#include "base/utf16.h"
#include "unicode/unicode.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/errors.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// The subclass procedure running on this thread for each window, innermost last: how many
// subclasses lie below it in its window's chain.
struct SubclassFrame {
  HWND hwnd{};
  size_t below = 0;
};
thread_local std::vector<SubclassFrame> tFrames;

struct FramePush {
  explicit FramePush(SubclassFrame f) { tFrames.push_back(f); }
  ~FramePush() { tFrames.pop_back(); }
};

std::u16string lowered(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = static_cast<char16_t>(unicode::simpleLower(c));
  return out;
}

}  // namespace

std::vector<HWND> DesktopState::childrenOf(HWND hwnd) const {
  std::vector<std::pair<uint64_t, HWND>> kids;
  for (const auto& [h, w] : windows) {
    if (w.parent == hwnd && (w.style & WS_CHILD)) kids.emplace_back(w.createOrder, h);
  }
  std::sort(kids.begin(), kids.end());
  std::vector<HWND> out;
  for (const auto& [order, h] : kids) out.push_back(h);
  return out;
}

HWND DesktopState::topLevelAt(POINT p, bool passClickThrough) const {
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    const WindowEntry& w = windows.at(*it);
    const bool clickThrough = (w.exStyle & WS_EX_TRANSPARENT) && (w.exStyle & WS_EX_LAYERED);
    if (w.visible && !w.minimized && !w.messageOnly && !(passClickThrough && clickThrough) && rectHolds(w.rect, p)) {
      return *it;
    }
  }
  return kNoWindow;
}

LRESULT Desktop::callWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  Subclass top;
  size_t count = 0;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return 0;
    count = it->second.subclasses.size();
    if (count == 0) {
      proc = it->second.proc;
    } else {
      top = it->second.subclasses.back();
    }
  }
  if (count == 0) return proc ? proc(hwnd, msg, wParam, lParam) : defWindowProc(hwnd, msg, wParam, lParam);
  FramePush frame(SubclassFrame{hwnd, count - 1});
  return top.proc(hwnd, msg, wParam, lParam, top.id, top.refData);
}

LRESULT Desktop::defSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto frame = std::find_if(tFrames.rbegin(), tFrames.rend(), [&](const SubclassFrame& f) { return f.hwnd == hwnd; });
  if (frame == tFrames.rend()) return callWindow(hwnd, msg, wParam, lParam);
  const size_t below = frame->below;
  WNDPROC proc;
  Subclass next;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return 0;
    // A subclass that removed itself meanwhile leaves those below it where they were.
    const auto& chain = it->second.subclasses;
    if (below == 0 || chain.empty()) {
      proc = it->second.proc;
    } else {
      next = chain[std::min(below, chain.size()) - 1];
    }
  }
  if (below == 0 || next.proc == nullptr) {
    return proc ? proc(hwnd, msg, wParam, lParam) : defWindowProc(hwnd, msg, wParam, lParam);
  }
  FramePush inner(SubclassFrame{hwnd, below - 1});
  return next.proc(hwnd, msg, wParam, lParam, next.id, next.refData);
}

bool Desktop::setWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id, uint64_t refData) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() || proc == nullptr || it->second.thread != s_->current(*this).id) return false;
  auto& chain = it->second.subclasses;
  auto same = std::find_if(chain.begin(), chain.end(), [&](const Subclass& c) { return c.proc == proc && c.id == id; });
  if (same != chain.end()) {
    same->refData = refData;
  } else {
    chain.push_back(Subclass{proc, id, refData});
  }
  return true;
}

bool Desktop::removeWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return false;
  return std::erase_if(it->second.subclasses, [&](const Subclass& c) { return c.proc == proc && c.id == id; }) > 0;
}

LRESULT Desktop::sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() || it->second.process != s_->processId) return 0;
  SimThread& me = s_->current(*this);
  const DWORD target = it->second.thread;
  if (target == me.id) {
    lock.unlock();
    return callWindow(hwnd, msg, wParam, lParam);
  }
  SimThread* owner = s_->thread(target);
  if (owner == nullptr || owner->remote != nullptr) return 0;
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wParam, lParam, me.id, 0, false});
  owner->sent.push_back(sent);
  owner->wake->notify_one();
  const DWORD self = me.id;
  // While waiting, the sender runs what is sent to its own windows, as on Windows.
  while (!sent->done && !s_->stopping) {
    if (s_->serveCalls(lock, self)) continue;
    s_->thread(self)->wake->wait(lock);
  }
  return sent->result;
}

Result<HWND> Desktop::createWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName,
                                     DWORD style, int x, int y, int width, int height, HWND parent,
                                     HINSTANCE instance, uint64_t menu, void* createParam) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("CreateWindowExW")) return *err;
  const std::u16string wanted = lowered(className);
  auto cls = std::find_if(s_->classes.begin(), s_->classes.end(), [&](const ClassEntry& c) {
    return !c.system && lowered(c.name) == wanted && c.instance == instance;
  });
  if (cls == s_->classes.end()) {
    cls = std::find_if(s_->classes.begin(), s_->classes.end(),
                       [&](const ClassEntry& c) { return c.system && lowered(c.name) == wanted; });
  }
  if (cls == s_->classes.end()) return systemError(ERROR_CLASS_DOES_NOT_EXIST);
  // The parent may be another program's window; the host knows it.
  if (parent != kNoWindow && parent != HWND_MESSAGE && !s_->windows.contains(parent) && !link_) {
    return systemError(ERROR_INVALID_WINDOW_HANDLE);
  }
  if ((style & WS_CHILD) && parent == kNoWindow) return systemError(ERROR_TLW_WITH_WSCHILD);
  SimThread& t = s_->current(*this);
  HWND h{s_->newHandle()};
  WindowEntry w;
  w.handle = h;
  w.className = cls->name;
  w.title = std::u16string(windowName);
  w.instance = instance;
  w.thread = t.id;
  w.process = s_->processId;
  w.messageOnly = parent == HWND_MESSAGE;
  w.visible = parent != HWND_MESSAGE && (style & WS_VISIBLE) != 0;
  w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w.proc = cls->proc;
  w.exStyle = exStyle;
  w.style = style;
  if (parent != HWND_MESSAGE) w.parent = parent;
  w.id = (style & WS_CHILD) ? menu : 0;
  w.classStyle = cls->style;
  w.classBackground = cls->background;
  w.createOrder = s_->nextCreateOrder++;
  w.vScroll.shown = style & WS_VSCROLL;
  w.hScroll.shown = style & WS_HSCROLL;
  // A window visible from its creation is painted whole, its background erased first.
  if (w.visible) {
    w.update = RECT{0, 0, std::max(width, 0), std::max(height, 0)};
    w.erase = true;
  }
  WindowEntry facts = w;
  s_->windows[h] = std::move(w);
  // Child windows live inside their parent, not in the order of top-level windows.
  if (parent != HWND_MESSAGE && !(style & WS_CHILD)) s_->zOrder.push_back(h);
  const bool messageOnly = parent == HWND_MESSAGE;
  lock.unlock();
  if (link_) {
    if (auto added = link_->addWindow(facts); !added) {
      lock.lock();
      s_->removeWindowLocked(h);
      return added.error();
    }
  }
  const std::u16string name(windowName);
  const std::u16string classText(className);
  CREATESTRUCTW cs{createParam, instance, menu, parent, height, width, y, x, static_cast<int32_t>(style),
                   name.c_str(), classText.c_str(), exStyle};
  if (callWindow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    destroyTree(h);
    return systemError(ERROR_INVALID_WINDOW_HANDLE);
  }
  if (!messageOnly && isWindow(h)) {
    RECT client = getClientRect(h).value_or(RECT{});
    callWindow(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom)));
    callWindow(h, WM_MOVE, 0, pointLParam(x, y));
  }
  if (!isWindow(h)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return h;
}

void Desktop::destroyTree(HWND hwnd) {
  std::vector<HWND> order;  // the window, then its children, depth first
  {
    std::lock_guard lock(s_->mu);
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
      HWND h = pending.back();
      pending.pop_back();
      auto it = s_->windows.find(h);
      if (it == s_->windows.end() || it->second.destroying) continue;
      it->second.destroying = true;
      order.push_back(h);
      std::vector<HWND> kids = s_->childrenOf(h);
      pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
    for (HWND h : order) {
      for (auto& [id, t] : s_->threads) {
        std::erase_if(t.timers, [&](const ThreadTimer& timer) { return timer.hwnd == h; });
        if (t.capture == h) t.capture = kNoWindow;
      }
    }
  }
  for (HWND h : order) callWindow(h, WM_DESTROY, 0, 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) callWindow(*it, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(s_->mu);
  if (s_->windows.contains(hwnd)) s_->removeWindowLocked(hwnd);
}

Result<void> Desktop::destroyWindow(HWND hwnd) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("DestroyWindow")) return *err;
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    if (it->second.thread != s_->current(*this).id) return systemError(ERROR_ACCESS_DENIED);
    if (it->second.destroying) return ok();
  }
  destroyTree(hwnd);
  if (link_) return link_->removeWindow(hwnd);
  return ok();
}

LRESULT Desktop::defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INPUT: {
      std::lock_guard lock(s_->mu);
      HRAWINPUT handle{static_cast<uint64_t>(lParam)};
      std::erase_if(s_->rawBuffers, [&](const auto& b) { return b.first == handle; });
      return 0;
    }
    case WM_SETTEXT: {
      std::lock_guard lock(s_->mu);
      auto it = s_->windows.find(hwnd);
      if (it == s_->windows.end()) return 0;
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      it->second.title = text == nullptr ? u"" : std::u16string(text);
      return 1;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(s_->mu);
      auto it = s_->windows.find(hwnd);
      return it == s_->windows.end() ? 0 : static_cast<LRESULT>(it->second.title.size());
    }
    case WM_GETTEXT: {
      std::lock_guard lock(s_->mu);
      auto it = s_->windows.find(hwnd);
      if (it == s_->windows.end() || wParam == 0) return 0;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      size_t n = std::min<size_t>(it->second.title.size(), wParam - 1);
      std::copy_n(it->second.title.begin(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETFONT: {
      std::lock_guard lock(s_->mu);
      if (auto it = s_->windows.find(hwnd); it != s_->windows.end()) it->second.font = wParam;
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(s_->mu);
      auto it = s_->windows.find(hwnd);
      return it == s_->windows.end() ? 0 : static_cast<LRESULT>(it->second.font);
    }
    case WM_CLOSE:
      (void)destroyWindow(hwnd);
      return 0;
    case WM_INPUTLANGCHANGE: {
      // Passed on to the first-level children.
      std::vector<HWND> children;
      {
        std::lock_guard lock(s_->mu);
        for (const auto& [h, w] : s_->windows) {
          if (w.parent == hwnd && (w.style & WS_CHILD)) children.push_back(h);
        }
      }
      for (HWND child : children) sendMessage(child, msg, wParam, lParam);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      beginPaint(hwnd, ps);
      endPaint(hwnd, ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = WindowAccess::facts(*this, hwnd).classBackground;
      auto surfaces = WindowAccess::surfaces(*this);
      if (brush == HBRUSH{} || !surfaces) return 0;
      return surfaces->eraseBackground(hwnd, static_cast<HDC>(wParam), brush) ? 1 : 0;
    }
    case WM_NCHITTEST: {
      auto rect = getWindowRect(hwnd);
      auto client = getClientRect(hwnd);
      if (!rect || !client) return HTNOWHERE;
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int x = p.x - rect->left;
      int y = p.y - rect->top;
      if (x >= client->right && x < rect->right - rect->left) return HTVSCROLL;
      if (y >= client->bottom && y < rect->bottom - rect->top) return HTHSCROLL;
      return HTCLIENT;
    }
    case WM_MOUSEACTIVATE: {
      // A child asks its parent first; a parent's answer other than 0 stands.
      HWND parent = getAncestor(hwnd, GA_PARENT);
      if (parent != kNoWindow && (getWindowLongPtr(hwnd, GWL_STYLE).value_or(0) & WS_CHILD)) {
        if (LRESULT answer = sendMessage(parent, msg, wParam, lParam); answer != 0) return answer;
      }
      return MA_ACTIVATE;
    }
    case WM_MOUSEWHEEL: {
      HWND parent = getAncestor(hwnd, GA_PARENT);
      if (parent != kNoWindow && (getWindowLongPtr(hwnd, GWL_STYLE).value_or(0) & WS_CHILD)) {
        return sendMessage(parent, msg, wParam, lParam);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!(pos.flags & SWP_NOMOVE)) callWindow(hwnd, WM_MOVE, 0, pointLParam(pos.x, pos.y));
      if (!(pos.flags & SWP_NOSIZE)) {
        RECT client = getClientRect(hwnd).value_or(RECT{});
        callWindow(hwnd, WM_SIZE, SIZE_RESTORED,
                   MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom)));
      }
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;  // the system's brush: drawing is not this layer's
    default:
      return 0;
  }
}

Result<int64_t> Desktop::getWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  const WindowEntry& w = it->second;
  switch (index) {
    // As on Windows, WS_VISIBLE follows ShowWindow.
    case GWL_STYLE: return static_cast<int64_t>((w.style & ~WS_VISIBLE) | (w.visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<int64_t>(w.exStyle);
    case GWLP_ID: return static_cast<int64_t>(w.id);
    case GWLP_USERDATA: return w.userData;
    case GWLP_HINSTANCE: return static_cast<int64_t>(w.instance);
    case GWLP_HWNDPARENT: return static_cast<int64_t>(w.parent);
    default: return systemError(ERROR_INVALID_PARAMETER);
  }
}

Result<int64_t> Desktop::setWindowLongPtr(HWND hwnd, int index, int64_t value) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  WindowEntry& w = it->second;
  if (w.thread != s_->current(*this).id && index != GWLP_USERDATA) return systemError(ERROR_ACCESS_DENIED);
  int64_t previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = w.style;
      w.style = static_cast<DWORD>(value);
      w.visible = !w.messageOnly && (w.style & WS_VISIBLE);
      w.vScroll.shown = w.style & WS_VSCROLL;
      w.hScroll.shown = w.style & WS_HSCROLL;
      return previous;
    case GWL_EXSTYLE:
      previous = w.exStyle;
      w.exStyle = static_cast<DWORD>(value);
      return previous;
    case GWLP_ID:
      previous = static_cast<int64_t>(w.id);
      w.id = static_cast<uint64_t>(value);
      return previous;
    case GWLP_USERDATA:
      return std::exchange(w.userData, value);
    default:
      return systemError(ERROR_INVALID_PARAMETER);
  }
}

Result<void> Desktop::setWindowText(HWND hwnd, std::u16string_view text) {
  if (!isWindow(hwnd)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  const std::u16string copy(text);
  sendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  return ok();
}

int Desktop::getWindowTextLength(HWND hwnd) { return static_cast<int>(sendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::u16string Desktop::getWindowText(HWND hwnd) {
  int length = getWindowTextLength(hwnd);
  if (length <= 0) return {};
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  LRESULT copied = sendMessage(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return buffer;
}

HWND Desktop::getDlgItem(HWND parent, int id) {
  std::lock_guard lock(s_->mu);
  HWND found = kNoWindow;
  uint64_t first = UINT64_MAX;
  for (const auto& [h, w] : s_->windows) {
    if (w.parent == parent && (w.style & WS_CHILD) && static_cast<int>(w.id) == id && w.createOrder < first) {
      found = h;
      first = w.createOrder;
    }
  }
  return found;
}

int Desktop::getDlgCtrlID(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  return it == s_->windows.end() ? 0 : static_cast<int>(it->second.id);
}

Result<void> Desktop::setDlgItemText(HWND parent, int id, std::u16string_view text) {
  HWND item = getDlgItem(parent, id);
  if (item == kNoWindow) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return setWindowText(item, text);
}

bool Desktop::enableWindow(HWND hwnd, bool enable) {
  bool wasDisabled = false;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return false;
    wasDisabled = it->second.style & WS_DISABLED;
    if (wasDisabled == !enable) return wasDisabled;
    it->second.style = enable ? it->second.style & ~WS_DISABLED : it->second.style | WS_DISABLED;
  }
  if (!enable && getFocus() == hwnd) setFocus(kNoWindow);
  sendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool Desktop::isWindowEnabled(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  return it != s_->windows.end() && !(it->second.style & WS_DISABLED);
}

bool Desktop::isWindow(HWND hwnd) {
  std::lock_guard lock(s_->mu);
  return s_->windows.contains(hwnd);
}

bool Desktop::isChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  while (it != s_->windows.end() && (it->second.style & WS_CHILD)) {
    if (it->second.parent == parent) return true;
    it = s_->windows.find(it->second.parent);
  }
  return false;
}

HWND Desktop::getAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return kNoWindow;
  switch (flags) {
    case GA_PARENT:
      return (it->second.style & WS_CHILD) ? it->second.parent : kNoWindow;
    case GA_ROOT:
      return s_->topLevelOf(hwnd);
    case GA_ROOTOWNER: {
      HWND root = s_->topLevelOf(hwnd);
      for (auto w = s_->windows.find(root); w != s_->windows.end() && s_->windows.contains(w->second.parent);
           w = s_->windows.find(root)) {
        root = s_->topLevelOf(w->second.parent);
      }
      return root;
    }
    default:
      return kNoWindow;
  }
}

Result<void> Desktop::enumWindows(const std::function<bool(HWND)>& each) {
  std::vector<HWND> order;
  {
    std::lock_guard lock(s_->mu);
    order.assign(s_->zOrder.rbegin(), s_->zOrder.rend());
  }
  for (HWND h : order) {
    if (!each(h)) break;
  }
  return ok();
}

void Desktop::enumChildWindows(HWND parent, const std::function<bool(HWND)>& each) {
  std::vector<HWND> kids;
  {
    std::lock_guard lock(s_->mu);
    kids = s_->childrenOf(parent);
  }
  bool going = true;
  for (HWND h : kids) {
    if (!going) return;
    going = each(h);
    if (going) enumChildWindows(h, [&](HWND child) { return going = each(child); });
  }
}

}  // namespace vrel::win
