// What dialogs and message boxes share: the dialog class's record and the modal run.
#pragma once

#include <functional>
#include <memory>

#include "win/desktop.h"
#include "win/driver.h"
#include "win/window/window_access.h"

namespace vrel::win::controls {

struct DialogData : ControlData {
  DLGPROC proc;
  bool ended = false;
  intptr_t result = 0;
  bool messageBox = false;
};

// Disables the owner, runs `init`, shows the dialog and dispatches the thread's messages until
// the dialog ends; then enables the owner again and destroys the dialog. The dialog's result.
Result<intptr_t> runModal(Desktop& d, HWND dialog, HWND owner, const std::shared_ptr<DialogData>& data,
                          const std::function<void()>& init, ShownBox shown);
// Tab and Shift+Tab: the next or previous tab stop of the dialog takes the focus.
void moveDialogFocus(Desktop& d, HWND dialog, bool backwards);
bool isMessageBox(Desktop& d, HWND dialog);
// The desktop's record of shown boxes: added at the start, answered at the end.
size_t recordBox(Desktop& d, const ShownBox& shown);
void endBox(Desktop& d, size_t record, intptr_t answer);

}  // namespace vrel::win::controls
