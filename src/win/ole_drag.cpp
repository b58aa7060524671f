// DoDragDrop of the simulated desktop: it watches the shared input state as the system's drag
// loop does, so a button that another program injected counts like the person's own.
#include "win/ole_drag.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "win/constants.h"
#include "win/desktop.h"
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

Result<HWND> postFileDrop(Desktop& d, HWND hwnd, std::span<const std::u16string> paths, POINT client) {
  HWND target = hwnd;
  while (target != kNoWindow && !(d.getWindowLongPtr(target, GWL_EXSTYLE).value_or(0) & WS_EX_ACCEPTFILES)) {
    HWND parent = d.getAncestor(target, GA_PARENT);
    if (parent != kNoWindow) client = d.screenToClient(parent, TRY(d.clientToScreen(target, client))).value_or(client);
    target = parent;
  }
  if (target == kNoWindow) return Error("no window there accepts dropped files");
  std::vector<std::byte> bytes = TRY(encodeFileDrop(paths));
  DROPFILES header;
  std::memcpy(&header, bytes.data(), sizeof header);
  header.pt = client;
  std::memcpy(bytes.data(), &header, sizeof header);
  HGLOBAL block = TRY(d.globalAlloc(GMEM_MOVEABLE, bytes.size()));
  std::byte* into = TRY(d.globalLock(block));
  std::copy(bytes.begin(), bytes.end(), into);
  (void)d.globalUnlock(block);
  TRY(d.postMessage(target, WM_DROPFILES, static_cast<WPARAM>(block), 0));
  return target;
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
  const auto client = screenToClient(under, at);
  if (!client) return outcome;
  // A window that takes no files refuses the drop, as its drop target would.
  if (auto taken = postFileDrop(*this, under, files, *client)) {
    outcome.effect = DROPEFFECT_COPY;
    outcome.target = *taken;
  }
  return outcome;
}

}  // namespace vrel::win
