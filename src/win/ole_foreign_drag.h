// The stand-in's own OLE objects, for drags that no program of ours made: the person's drag of
// files from the file explorer, a drag that reaches a drop target in another program of the
// computer (its program reads the files from a data object of its own), and the drags that
// tests and the control endpoint start for a program.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "win/ole_objects.h"

namespace vrel::win {

class Desktop;

// A data object offering `paths` as CF_HDROP in TYMED_HGLOBAL only: GetData gives a drop block
// in new global memory of `desktop`'s program, which the receiver frees (ReleaseStgMedium).
// Its count starts at 1, owned by the caller.
IDataObject* newFileDataObject(Desktop& desktop, std::vector<std::u16string> paths);
// A drop source that follows the person: cancelled by Escape, dropped when the left button is
// up. Its count starts at 1.
IDropSource* newButtonDropSource();
// The paths a data object carries as CF_HDROP in global memory; the medium is released.
Result<std::vector<std::u16string>> filesOf(Desktop& desktop, IDataObject* data);

// The person drags `paths` from the file explorer, from where the cursor is: the drag follows
// the pointer until the left button comes up (the drop) or Escape is pressed, and calls the
// drop targets of this computer's programs on the way. Returns once the drag runs; its record
// is the latest of Driver::drags. Fails while another such drag runs.
Result<void> startPersonDrag(Desktop& desktop, std::vector<std::u16string> paths);

}  // namespace vrel::win
