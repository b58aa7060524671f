// OLE per thread, the drop targets registered on windows, and the calls on them: on the
// window's thread, in the window's program.
#include <algorithm>

#include "win/desktop_link.h"
#include "win/errors.h"
#include "win/ole_access.h"
#include "win/ole_drag.h"
#include "win/ole_foreign_drag.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

HRESULT injected(const Error& err) { return hresultFromWin32(errorCode(err).value_or(ERROR_INVALID_PARAMETER)); }

// Runs `task` on the thread of `window`, a window of this program, and waits for it, serving
// what is sent to the calling thread meanwhile (as SendMessageW does). Fails when the window
// or its thread is gone before it ran.
Result<void> onWindowThread(Desktop& d, HWND window, std::function<void()> task) {
  DesktopState& s = OleAccess::state(d);
  std::unique_lock lock(s.mu);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || it->second.process != s.processId) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  const DWORD self = s.current(d).id;
  const DWORD owner = it->second.thread;
  if (owner == self) {
    lock.unlock();
    task();
    return ok();
  }
  SimThread* t = s.thread(owner);
  if (t == nullptr || t->remote != nullptr || t->foreign) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  auto ran = std::make_shared<bool>(false);
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window;
  sent->sender = self;
  sent->task = [task = std::move(task), ran] {
    task();
    *ran = true;  // read by the sender once `done` is set under the lock
  };
  t->sent.push_back(sent);
  t->wake->notify_one();
  while (!sent->done && !s.stopping) {
    if (s.serveCalls(lock, self)) continue;
    s.thread(self)->wake->wait(lock);
  }
  if (!*ran) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return ok();
}

}  // namespace

HRESULT Desktop::oleInitialize() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("OleInitialize")) return injected(*err);
  return s_->current(*this).oleInitialized++ == 0 ? S_OK : S_FALSE;
}

void Desktop::oleUninitialize() {
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  if (t.oleInitialized > 0) --t.oleInitialized;
}

HRESULT Desktop::registerDragDrop(HWND hwnd, IDropTarget* target) {
  WindowEntry facts;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("RegisterDragDrop")) return injected(*err);
    // Windows answers so on a thread without OLE.
    if (s_->current(*this).oleInitialized == 0) return E_OUTOFMEMORY;
    if (target == nullptr) return E_INVALIDARG;
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end() || it->second.process != s_->processId) return DRAGDROP_E_INVALIDHWND;
    if (s_->dropTargets.contains(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    s_->dropTargets[hwnd] = target;
    it->second.dropTarget = true;
    facts = it->second;
  }
  addRef(target);
  // The other programs' drags find it through the host.
  if (link_) (void)link_->updateWindow(facts);
  return S_OK;
}

HRESULT Desktop::revokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  WindowEntry facts;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("RevokeDragDrop")) return injected(*err);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end() || it->second.process != s_->processId) return DRAGDROP_E_INVALIDHWND;
    auto registered = s_->dropTargets.find(hwnd);
    if (registered == s_->dropTargets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = registered->second;
    s_->dropTargets.erase(registered);
    it->second.dropTarget = false;
    facts = it->second;
  }
  if (link_) (void)link_->updateWindow(facts);
  release(target);
  return S_OK;
}

void Desktop::releaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  if (medium->pUnkForRelease != nullptr) {
    release(medium->pUnkForRelease);
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != HGLOBAL{}) {
    (void)globalFree(medium->hGlobal);
  }
  *medium = STGMEDIUM{};
}

DropSpot dropSpotLocked(const DesktopState& s, POINT pt) {
  HWND hit = s.topLevelAt(pt);
  POINT local = pt;
  if (hit != kNoWindow) {
    const RECT& top = s.windows.at(hit).rect;
    local = POINT{pt.x - top.left, pt.y - top.top};
  }
  // The deepest child under the point: a child's rectangle lies in its parent's client area.
  for (bool deeper = hit != kNoWindow; deeper;) {
    deeper = false;
    for (HWND child : s.childrenOf(hit)) {
      const WindowEntry& w = s.windows.at(child);
      if (w.visible && rectHolds(w.rect, local)) {
        hit = child;
        local = POINT{local.x - w.rect.left, local.y - w.rect.top};
        deeper = true;
        break;
      }
    }
  }
  for (auto it = s.windows.find(hit); it != s.windows.end();) {
    const WindowEntry& w = it->second;
    if (w.dropTarget) return DropSpot{w.handle, SpotKind::kTarget};
    if (w.exStyle & WS_EX_ACCEPTFILES) return DropSpot{w.handle, SpotKind::kFiles};
    if (!(w.style & WS_CHILD)) break;
    it = s.windows.find(w.parent);
  }
  return DropSpot{};
}

DropSpot OleAccess::dropSpotAt(Desktop& d, POINT pt) {
  if (d.link_) return d.link_->dropSpot(pt).value_or(DropSpot{});
  std::lock_guard lock(d.s_->mu);
  return dropSpotLocked(*d.s_, pt);
}

Result<void> callLocalTarget(Desktop& d, HWND window, TargetCall& call, IDataObject* data) {
  DesktopState& s = OleAccess::state(d);
  return onWindowThread(d, window, [&] {
    IDropTarget* target = nullptr;
    {
      std::lock_guard lock(s.mu);
      auto it = s.dropTargets.find(window);
      if (it != s.dropTargets.end()) target = it->second;
    }
    if (target == nullptr) {
      call.result = DRAGDROP_E_NOTREGISTERED;
      return;
    }
    // Held for the call: the target may revoke itself from inside it.
    addRef(target);
    const IDropTargetVtbl& slots = *target->lpVtbl;
    switch (call.method) {
      case DropMethod::kEnter: call.result = slots.DragEnter(target, data, call.keys, call.pt, &call.effect); break;
      case DropMethod::kOver: call.result = slots.DragOver(target, call.keys, call.pt, &call.effect); break;
      case DropMethod::kLeave: call.result = slots.DragLeave(target); break;
      case DropMethod::kDrop: call.result = slots.Drop(target, data, call.keys, call.pt, &call.effect); break;
    }
    release(target);
  });
}

Result<void> callTargetWithFiles(Desktop& d, HWND window, TargetCall& call, std::span<const std::u16string> paths) {
  IDataObject* data = newFileDataObject(d, {paths.begin(), paths.end()});
  Result<void> done = callLocalTarget(d, window, call, data);
  release(data);  // the target keeps its own reference if it wants the object longer
  return done;
}

Result<void> callAnyTarget(Desktop& d, HWND window, TargetCall& call, IDataObject* data,
                           const std::function<std::vector<std::u16string>()>& files) {
  DesktopState& s = OleAccess::state(d);
  RemoteProcess* remote = nullptr;
  bool here = false;
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.windows.find(window); it != s.windows.end()) {
      const SimThread* owner = s.thread(it->second.thread);
      remote = owner != nullptr ? owner->remote : nullptr;
      here = remote == nullptr && it->second.process == s.processId;
      if (remote == nullptr && !here) return systemError(ERROR_INVALID_WINDOW_HANDLE);  // no program of ours
    }
  }
  if (here) return data != nullptr ? callLocalTarget(d, window, call, data) : callTargetWithFiles(d, window, call, files());
  if (remote != nullptr) {
    call = TRY(remote->dropTargetCall(window, call, files()));
    return ok();
  }
  if (DesktopLink* link = OleAccess::link(d)) {
    call = TRY(link->dropTargetCall(window, call, files()));
    return ok();
  }
  return systemError(ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace vrel::win
