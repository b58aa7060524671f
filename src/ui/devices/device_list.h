// The two device lists of the devices page: a selection in either, and the paired list's
// membership behaviour (a click on a row or the space bar adds the computer to the group
// layout or removes it).
#pragma once

#include "ui/app.h"

namespace vrel::ui {

// The row selected in list `id` becomes the selected computer; the other list loses its own.
void deviceSelectionChanged(App& app, int id);
// "layout_toggle" for the row of the paired list; nothing while another computer drives the
// group, for a row that is not there or a computer that is not paired.
void toggleLayoutPeer(App& app, int index);
// Installed on the paired list right after it is made.
void installDeviceMembership(App& app, win::HWND list);

}  // namespace vrel::ui
