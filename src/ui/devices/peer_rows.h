// The painting of the rows of both device lists.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kInLayoutSuffix[] = " · dans la disposition";

// The text of a row: a paired computer's box ticked when it is in the group layout, and the
// layout's mark after the row text of any computer in it.
std::string peerRowLabel(const Peer& peer, bool inLayout);

// A row of the paired or the unpaired list; false for any other control. A row index beyond
// the current rows (lists rebuilt while painting) paints only the background.
bool drawPeerRow(App& app, const win::DRAWITEMSTRUCT& item);

}  // namespace vrel::ui
