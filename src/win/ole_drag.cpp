// DoDragDrop of the simulated desktop: it watches the shared input state as the system's drag
// loop does, so a button that another program injected counts like the person's own.
#include "win/ole_drag.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// How often the drag loop looks at the buttons, Escape and the cursor.
constexpr auto kDragPoll = std::chrono::milliseconds(2);

bool held(Desktop& d, uint8_t vk) { return (d.getAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace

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

Result<DragDropOutcome> Desktop::doDragDrop(std::span<const std::u16string> files, DWORD okEffects) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("DoDragDrop")) return *err;
  }
  if (files.empty() || (okEffects & DROPEFFECT_COPY) == 0) return systemError(ERROR_INVALID_PARAMETER);
  while (held(*this, VK_LBUTTON)) {
    if (held(*this, VK_ESCAPE)) return DragDropOutcome{};
    std::this_thread::sleep_for(kDragPoll);
  }
  const POINT at = TRY(getCursorPos());
  const HWND under = windowFromPoint(at);
  DragDropOutcome outcome{.dropped = true};
  if (under == kNoWindow) return outcome;
  // A window that takes no files refuses the drop, as its drop target would.
  if (auto taken = dropFilesOn(*this, under, files, at)) {
    outcome.effect = DROPEFFECT_COPY;
    outcome.target = *taken;
  }
  return outcome;
}

}  // namespace vrel::win
