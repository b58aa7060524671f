// What the OLE drag files, the desktop host and its link share of a desktop: the drop target
// under a point, and a call on the drop target of a window, run in the window's program.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/ole_objects.h"

namespace vrel::win {

enum class DropMethod : uint32_t { kEnter, kOver, kLeave, kDrop };

// One call on a drop target with its arguments, and what the target answered. It travels
// between programs as it is.
struct TargetCall {
  DropMethod method = DropMethod::kEnter;
  DWORD keys = 0;
  POINTL pt;
  DWORD effect = DROPEFFECT_NONE;  // in: the allowed effects; out: the target's answer
  HRESULT result = E_FAIL;
};

// Where a drag over a point goes: the nearest window, up from the deepest one under the point,
// that has a drop target registered, or else takes files.
enum class SpotKind : uint32_t { kNone, kTarget, kFiles };
struct DropSpot {
  HWND window{};
  SpotKind kind = SpotKind::kNone;
  friend bool operator==(const DropSpot&, const DropSpot&) = default;
};

struct OleAccess {
  static DesktopState& state(Desktop& d) { return *d.s_; }
  static DesktopLink* link(Desktop& d) { return d.link_.get(); }
  // The spot under the screen point, asked of the host in an attached program.
  static DropSpot dropSpotAt(Desktop& d, POINT pt);
};

// Under the desktop's lock: the spot under the point among the windows this desktop knows.
DropSpot dropSpotLocked(const DesktopState& s, POINT pt);

// Runs `call` on the drop target registered on `window`, a window of this program, on the
// window's thread (waiting while that thread takes it); `data` is the drag's data object here.
// DRAGDROP_E_NOTREGISTERED in `call.result` when the window has no target (any more).
Result<void> callLocalTarget(Desktop& d, HWND window, TargetCall& call, IDataObject* data);
// The same, with a data object of this program over `paths` for the drag of another program.
Result<void> callTargetWithFiles(Desktop& d, HWND window, TargetCall& call, std::span<const std::u16string> paths);
// Runs `call` on the target of `window`, in whichever program of the computer it is: here with
// `data`, elsewhere through the desktop host with the drag's files, read once when first needed.
Result<void> callAnyTarget(Desktop& d, HWND window, TargetCall& call, IDataObject* data,
                           const std::function<std::vector<std::u16string>()>& files);

// The drag loop of DoDragDrop, on the calling thread; `person` marks the person's drag from
// the file explorer in its record, and `started` runs once the first round is done.
HRESULT runDragLoop(Desktop& d, IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect, bool person,
                    const std::function<void()>& started = {});

}  // namespace vrel::win
