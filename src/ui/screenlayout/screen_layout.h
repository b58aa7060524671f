// The screen layout editor of the devices page: the selected computer's screen placed against
// this computer's. The person drags the other screen around this one and pulls either box's
// corner handle; a release, a lost capture or a double click sends the arrangement to the node
// as one "set_config".
#pragma once

#include <cstdint>
#include <string>

#include "ui/app.h"
#include "ui/screenlayout/screen_geometry.h"

namespace vrel::ui {

inline constexpr char kNoOtherComputerName[] = "Autre ordinateur";

// Before the state record exists the class's procedure passes everything to the default one.
win::LRESULT screenLayoutProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

struct ScreenPixels {
  int32_t localWidth = 0, localHeight = 0, remoteWidth = 0, remoteHeight = 0;
  std::string remoteName;
};
// The pixel sizes the cards show: 1920 × 1080 for a size not above 0, and without a selected
// computer for the other screen, named "Autre ordinateur".
ScreenPixels screenLayoutPixels(const App& app);

// The two boxes in the view's client pixels: at rest, or as the press of a drag or resize froze
// their unit.
ScreenRects screenLayoutRects(const App& app, win::HWND hwnd);

// One step of a drag or resize to the cursor at (x, y), read with Ctrl's state now; repaints.
void moveScreenLayout(App& app, win::HWND hwnd, int32_t x, int32_t y);
// Selects the edge in the hidden edge list, sends the arrangement and logs it; also when the
// node is not running, so the view keeps what the person made until the next snapshot.
void commitScreenLayout(App& app);

}  // namespace vrel::ui
