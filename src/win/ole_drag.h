// OLE drag and drop: OleInitialize per thread, drop targets registered on windows, and
// DoDragDrop, a modal loop on the calling thread that keeps dispatching that thread's messages
// while the drag follows the pointer. The objects are a program's own (win/ole_objects.h).
//
// Each round the loop asks the drop source whether to go on (QueryContinueDrag, with Escape and
// the key state), then finds the window under the cursor: the nearest one, up its parents,
// with a registered drop target gets DragEnter, DragOver as the pointer or the keys change,
// DragLeave, or Drop, on the thread of that window, in whichever program of the computer it is
// (another program's target reads the drag's files from a data object of its own); one that
// takes files (WS_EX_ACCEPTFILES) without a target gets them as WM_DROPFILES. The source hears
// the effect through GiveFeedback. Key and mouse messages of the thread are the drag's; the
// others are dispatched, so that a message posted to the thread is handled during the drag.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "win/ole_objects.h"
#include "win/types.h"

namespace vrel::win {

class Desktop;

// One call a drag made on a drop target, as the target answered it.
struct DropTargetCall {
  std::string method;  // "DragEnter", "DragOver", "DragLeave" or "Drop"
  HWND window{};       // the window the target is registered on
  POINT pt;            // on the screen (not for DragLeave)
  DWORD keys = 0;      // MK_* (not for DragLeave)
  DWORD effect = DROPEFFECT_NONE;  // what the target answered, within the allowed effects
  HRESULT result = S_OK;
};

// A drag this desktop ran: DoDragDrop of one of its threads, or the person's drag of files
// from the file explorer (Driver::startFileDrag).
struct DragRecord {
  DWORD thread = 0;      // the thread that ran the loop
  bool person = false;   // the person's drag from the file explorer
  bool ended = false;
  HRESULT result = S_OK;  // once ended: DRAGDROP_S_DROP, DRAGDROP_S_CANCEL or a failure
  DWORD effect = DROPEFFECT_NONE;  // the effect of the drop
  HWND dropWindow{};  // the window whose target or WM_DROPFILES took the drop; none when none did
  std::vector<DropTargetCall> calls;  // in call order
};

// What a drag of files started by a program came to (doDragDropFiles).
struct DragDropOutcome {
  bool dropped = false;   // the button came up (false: cancelled)
  DWORD effect = DROPEFFECT_NONE;
  HWND target{};          // the window that took the files
};

// Hands `paths` dropped at the screen point `at` to `hwnd`, or its nearest parent that takes
// files, as WM_DROPFILES with a drop block in the global memory of that window's program:
// this program's, another program's of the computer (through its desktop host), or the
// driver's; the window that took them. A person's drop from the file explorer and a drag's
// drop on a window without drop target both deliver this way.
Result<HWND> dropFilesOn(Desktop& desktop, HWND hwnd, std::span<const std::u16string> paths, POINT at);

class OleDragDrop {
 public:
  virtual ~OleDragDrop() = default;
  // Per thread: S_OK the first time, S_FALSE again (each call wants its OleUninitialize).
  virtual HRESULT oleInitialize() = 0;
  virtual void oleUninitialize() = 0;
  // The target takes a reference, kept until RevokeDragDrop: destroying the window revokes
  // nothing, as on Windows. E_OUTOFMEMORY on a thread without OleInitialize, as Windows
  // answers; DRAGDROP_E_INVALIDHWND for no window of this program, E_INVALIDARG for no target.
  virtual HRESULT registerDragDrop(HWND hwnd, IDropTarget* target) = 0;
  virtual HRESULT revokeDragDrop(HWND hwnd) = 0;
  // Returns when the source answers DRAGDROP_S_DROP (the drop, *effect what the target did)
  // or DRAGDROP_S_CANCEL (*effect DROPEFFECT_NONE); another answer of the source ends the drag
  // with that answer. A drop over a target whose last answer was DROPEFFECT_NONE is a
  // DragLeave with DRAGDROP_S_DROP and DROPEFFECT_NONE, as on Windows.
  virtual HRESULT doDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) = 0;
  // Frees the storage: GlobalFree of the block, or Release of pUnkForRelease when set.
  virtual void releaseStgMedium(STGMEDIUM* medium) = 0;
};

// A drag of `files` that the calling thread starts as a program does, with a data object over
// them and a drop source that follows the left button; returns once it ended. A drag begun
// without the button held drops at once where the cursor is.
Result<DragDropOutcome> doDragDropFiles(Desktop& desktop, std::span<const std::u16string> files, DWORD okEffects);

}  // namespace vrel::win
