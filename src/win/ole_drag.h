// OLE drag and drop as far as a program that starts a drag of files needs it: DoDragDrop runs
// the drag while the left button is held, and drops where the button comes up. A drop goes
// to the window under the cursor, or its nearest parent, that takes files (WS_EX_ACCEPTFILES)
// and reaches it as WM_DROPFILES; Escape cancels the drag.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;

struct DragDropOutcome {
  bool dropped = false;   // the button came up (false: cancelled, or never held)
  DWORD effect = DROPEFFECT_NONE;  // DROPEFFECT_COPY when a window took the files
  HWND target{};          // that window
};

class Desktop;

// Hands `paths` dropped at the screen point `at` to `hwnd`, or its nearest parent that takes
// files, as WM_DROPFILES with a drop block in the global memory of that window's program:
// this program's, another program's of the computer (through its desktop host), or the
// driver's; the window that took them. A person's drop from the file explorer and the end of
// DoDragDrop both deliver this way.
Result<HWND> dropFilesOn(Desktop& desktop, HWND hwnd, std::span<const std::u16string> paths, POINT at);

class OleDragDrop {
 public:
  virtual ~OleDragDrop() = default;
  // Returns once the drag ends. A drag begun without the left button held ends at once,
  // dropped where the cursor is, as the system's does. `okEffects` must allow a copy.
  virtual Result<DragDropOutcome> doDragDrop(std::span<const std::u16string> files, DWORD okEffects) = 0;
};

}  // namespace vrel::win
