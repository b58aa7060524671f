// DoDragDrop of the simulated desktop: it watches the shared input state as the system's drag
// loop does, so a button that another program injected counts like the person's own. Messages
// posted to the thread wake it at once; the pointer and the keys are looked at every 2 ms.
#include "win/ole_drag.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/ole_access.h"
#include "win/ole_foreign_drag.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// How often the drag loop looks at the buttons, Escape and the cursor.
constexpr auto kDragPoll = std::chrono::milliseconds(2);

const char* methodName(DropMethod method) {
  switch (method) {
    case DropMethod::kEnter: return "DragEnter";
    case DropMethod::kOver: return "DragOver";
    case DropMethod::kLeave: return "DragLeave";
    case DropMethod::kDrop: return "Drop";
  }
  return "";
}

class DragLoop {
 public:
  DragLoop(Desktop& d, IDataObject* data, IDropSource* source, DWORD okEffects, bool person)
      : d_(d), s_(OleAccess::state(d)), data_(data), source_(source), ok_(okEffects) {
    record_ = std::make_shared<DragRecord>();
    record_->person = person;
    std::lock_guard lock(s_.mu);
    record_->thread = s_.current(d).id;
    keepRecent(s_.drags, record_);
  }

  HRESULT run(DWORD* effect, const std::function<void()>& started) {
    // The drag holds its objects while it runs.
    addRef(data_);
    addRef(source_);
    report();
    HRESULT result = S_OK;
    DWORD dropped = DROPEFFECT_NONE;
    bool first = true;
    std::optional<int> quit;
    while (result == S_OK) {
      const bool escaped = pump(quit);
      const DWORD keys = keyState();
      const POINT pt = d_.getCursorPos().value_or(pt_);
      const bool escape = escaped || held(VK_ESCAPE);
      HRESULT answer = source_->lpVtbl->QueryContinueDrag(source_, escape ? 1 : 0, keys);
      if (quit || stopping()) answer = DRAGDROP_S_CANCEL;
      // Before a drop only a move counts: the button that came up is no change to report.
      if (answer == S_OK || (answer == DRAGDROP_S_DROP && (first || pt != pt_))) follow(pt, keys, first);
      if (answer == DRAGDROP_S_DROP) {
        dropped = drop(pt, keys);
        result = answer;
      } else if (answer != S_OK) {
        leave();
        result = answer;
      }
      if (std::exchange(first, false) && started) started();
      if (result == S_OK) wait();
    }
    if (quit) d_.postQuitMessage(*quit);  // the thread's own loop ends too
    *effect = dropped;
    {
      std::lock_guard lock(s_.mu);
      record_->ended = true;
      record_->result = result;
      record_->effect = dropped;
      // Whoever saw the person's drag end may start the next one.
      if (record_->person) s_.personDragging = false;
      s_.dragEndedCv.notify_all();
    }
    report();
    release(source_);
    release(data_);
    return result;
  }

 private:
  bool held(uint8_t vk) { return (d_.getAsyncKeyState(vk) & 0x8000) != 0; }

  // A program attached to a host has its drag listed among the computer's, as it starts and ends.
  void report() {
    DesktopLink* link = OleAccess::link(d_);
    if (link == nullptr) return;
    DragRecord now;
    {
      std::lock_guard lock(s_.mu);
      now = *record_;
    }
    (void)link->reportDrag(reinterpret_cast<uintptr_t>(record_.get()), now);
  }

  DWORD keyState() {
    DWORD keys = 0;
    for (auto [vk, flag] : {std::pair{VK_LBUTTON, DWORD{MK_LBUTTON}}, {VK_RBUTTON, DWORD{MK_RBUTTON}},
                            {VK_MBUTTON, DWORD{MK_MBUTTON}}, {VK_SHIFT, DWORD{MK_SHIFT}},
                            {VK_CONTROL, DWORD{MK_CONTROL}}, {VK_MENU, MK_ALT}}) {
      if (held(vk)) keys |= flag;
    }
    return keys;
  }

  bool stopping() {
    std::lock_guard lock(s_.mu);
    return s_.stopping;
  }

  // Runs the thread's messages; key and mouse input is the drag's own. True when Escape was
  // pressed in the thread's input.
  bool pump(std::optional<int>& quit) {
    bool escape = false;
    MSG m;
    while (!quit && d_.peekMessage(m, kNoWindow, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        quit = static_cast<int>(m.wParam);
      } else if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
        escape = escape || (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE);
      } else if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) {
        d_.translateMessage(m);
        d_.dispatchMessage(m);
      }
    }
    return escape;
  }

  // Waits for a message for the thread, or the next look at the input. Waiting there counts as
  // idle, as in GetMessageW.
  void wait() {
    std::unique_lock lock(s_.mu);
    SimThread& t = s_.current(d_);
    const DWORD id = t.id;
    auto pending = [&] {
      const SimThread* now = s_.thread(id);
      return now == nullptr || s_.stopping || !now->queue.empty() || now->hasCallsToServe() || now->quitRequested;
    };
    if (pending()) return;
    t.idle = true;
    s_.idleCv.notify_all();
    if (s_.link != nullptr) s_.link->threadIdle(id);
    t.wake->wait_for(lock, kDragPoll, pending);
    if (SimThread* now = s_.thread(id)) now->idle = false;
  }

  const std::vector<std::u16string>& files() {
    if (!files_) files_ = filesOf(d_, data_).value_or(std::vector<std::u16string>{});
    return *files_;
  }

  DWORD call(DropMethod method, DWORD keys, POINT pt) {
    TargetCall c{method, keys, POINTL{pt.x, pt.y}, ok_, E_FAIL};
    if (!callAnyTarget(d_, spot_.window, c, data_, [this] { return files(); })) c.result = E_FAIL;
    const DWORD effect = succeeded(c.result) && method != DropMethod::kLeave ? c.effect & ok_ : DROPEFFECT_NONE;
    std::lock_guard lock(s_.mu);
    record_->calls.push_back(DropTargetCall{methodName(method), spot_.window, method == DropMethod::kLeave ? POINT{} : pt,
                                            method == DropMethod::kLeave ? 0 : keys, effect, c.result});
    return effect;
  }

  // A window that takes files without a target takes a copy of them.
  DWORD filesEffect() { return (ok_ & DROPEFFECT_COPY) && !files().empty() ? DROPEFFECT_COPY : DROPEFFECT_NONE; }

  // Enter, over or leave as the pointer and the keys moved; the source hears the effect.
  void follow(POINT pt, DWORD keys, bool first) {
    const bool moved = first || pt != pt_ || keys != keys_;
    pt_ = pt;
    keys_ = keys;
    if (!moved) return;
    const DropSpot spot = OleAccess::dropSpotAt(d_, pt);
    if (spot != spot_) {
      leave();
      spot_ = spot;
      if (spot_.kind == SpotKind::kTarget) effect_ = call(DropMethod::kEnter, keys, pt);
      if (spot_.kind == SpotKind::kFiles) effect_ = filesEffect();
    } else if (spot_.kind == SpotKind::kTarget) {
      effect_ = call(DropMethod::kOver, keys, pt);
    }
    // The source may set its own cursor (S_OK) or leave it to the system.
    (void)source_->lpVtbl->GiveFeedback(source_, effect_);
  }

  void leave() {
    if (spot_.kind == SpotKind::kTarget) call(DropMethod::kLeave, 0, {});
    spot_ = DropSpot{};
    effect_ = DROPEFFECT_NONE;
  }

  DWORD drop(POINT pt, DWORD keys) {
    DWORD effect = DROPEFFECT_NONE;
    HWND taker = kNoWindow;
    if (spot_.kind == SpotKind::kTarget && effect_ == DROPEFFECT_NONE) {
      leave();  // a target that refused the drag gets no drop, as on Windows
    } else if (spot_.kind == SpotKind::kTarget) {
      effect = call(DropMethod::kDrop, keys, pt);
      if (effect != DROPEFFECT_NONE) taker = spot_.window;
    } else if (spot_.kind == SpotKind::kFiles && effect_ != DROPEFFECT_NONE) {
      if (auto taken = dropFilesOn(d_, spot_.window, files(), pt)) {
        effect = DROPEFFECT_COPY;
        taker = *taken;
      }
    }
    spot_ = DropSpot{};
    std::lock_guard lock(s_.mu);
    record_->dropWindow = taker;
    return effect;
  }

  Desktop& d_;
  DesktopState& s_;
  IDataObject* data_;
  IDropSource* source_;
  const DWORD ok_;
  std::shared_ptr<DragRecord> record_;
  std::optional<std::vector<std::u16string>> files_;
  DropSpot spot_;
  DWORD effect_ = DROPEFFECT_NONE;  // the last answer over the spot
  POINT pt_;
  DWORD keys_ = 0;
};

Error hresultError(std::string_view call, HRESULT hr) {
  const auto bits = static_cast<uint32_t>(hr);
  if ((bits & 0xFFFF0000u) == 0x80070000u && knownErrorCode(bits & 0xFFFF)) return systemError(bits & 0xFFFF);
  return Error(fmt::format("{} failed: {:#010x}", call, bits));
}

}  // namespace

HRESULT runDragLoop(Desktop& d, IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect, bool person,
                    const std::function<void()>& started) {
  return DragLoop(d, data, source, okEffects, person).run(effect, started);
}

Result<HWND> dropFilesOn(Desktop& d, HWND hwnd, std::span<const std::u16string> paths, POINT at) {
  std::vector<std::byte> block = TRY(encodeFileDrop(paths));
  DesktopState& s = *d.s_;
  for (HWND target = hwnd; target != kNoWindow; target = d.getAncestor(target, GA_PARENT)) {
    std::unique_lock lock(s.mu);
    auto it = s.windows.find(target);
    if (it == s.windows.end() && d.link_) {
      lock.unlock();
      return d.link_->dropFiles(target, paths, at);  // another program's window
    }
    if (it == s.windows.end()) break;
    if (!(it->second.exStyle & WS_EX_ACCEPTFILES)) continue;
    const DWORD thread = it->second.thread;
    lock.unlock();
    DROPFILES header;
    std::memcpy(&header, block.data(), sizeof header);
    header.pt = TRY(d.screenToClient(target, at));
    std::memcpy(block.data(), &header, sizeof header);
    lock.lock();
    SimThread* t = s.thread(thread);
    if (t == nullptr) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    if (t->remote != nullptr) {
      t->remote->dropFiles(thread, target, block);
    } else {
      const HGLOBAL memory = TRY(s.newBlock(std::move(block), true));
      s.postLocked(thread, target, WM_DROPFILES, static_cast<WPARAM>(memory), 0);
    }
    return target;
  }
  return Error("no window there accepts dropped files");
}

HRESULT Desktop::doDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("DoDragDrop")) return hresultFromWin32(errorCode(*err).value_or(ERROR_INVALID_PARAMETER));
    if (data == nullptr || source == nullptr || effect == nullptr) return E_INVALIDARG;
    if (s_->current(*this).oleInitialized == 0) return CO_E_NOTINITIALIZED;
  }
  return runDragLoop(*this, data, source, okEffects, effect, false);
}

Result<DragDropOutcome> doDragDropFiles(Desktop& d, std::span<const std::u16string> files, DWORD okEffects) {
  if (files.empty() || (okEffects & DROPEFFECT_COPY) == 0) return systemError(ERROR_INVALID_PARAMETER);
  if (const HRESULT init = d.oleInitialize(); !succeeded(init)) return hresultError("OleInitialize", init);
  IDataObject* data = newFileDataObject(d, {files.begin(), files.end()});
  IDropSource* source = newButtonDropSource();
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT hr = d.doDragDrop(data, source, okEffects, &effect);
  release(data);
  release(source);
  d.oleUninitialize();
  if (hr != DRAGDROP_S_DROP && hr != DRAGDROP_S_CANCEL) return hresultError("DoDragDrop", hr);
  DragDropOutcome outcome{.dropped = hr == DRAGDROP_S_DROP, .effect = effect};
  DesktopState& s = OleAccess::state(d);
  std::lock_guard lock(s.mu);
  const DWORD self = s.current(d).id;
  auto mine = std::find_if(s.drags.rbegin(), s.drags.rend(), [&](const auto& r) { return r->thread == self; });
  if (mine != s.drags.rend()) outcome.target = (*mine)->dropWindow;
  return outcome;
}

}  // namespace vrel::win
