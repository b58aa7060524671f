// The main window's layout: one content DPI (the monitor's, shrunk when the window is smaller
// than the 640 × 440 design), the main fonts made for it, the minimum window size, and every
// control's place for the active page, moved in one batch.
#pragma once

#include <array>
#include <vector>

#include "ui/app.h"

namespace vrel::ui {

struct WindowPlacement {
  win::HWND hwnd{};
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The smallest of the monitor DPI (0: 96), width × 96 / 640 and height × 96 / 440; at least 1.
win::UINT mainContentDPI(int width, int height, win::UINT monitorDpi);
// The widths of the navigation buttons, squeezed together when `inner` − 24 is below 660.
std::array<int, 4> navigationWidths(int inner);
// The minimum tracking size on the window's screen.
win::POINT minimumWindowSize(win::InterfaceDesktop& desktop, win::HWND hwnd);

// The main face at `height` pixels.
win::HGDIOBJ makeFont(App& app, int height, int weight);
void updateMainFont(App& app);
// Moves the controls in one deferred batch, or one by one when the batch fails.
void applyWindowPlacements(win::InterfaceDesktop& desktop, const std::vector<WindowPlacement>& placements);
void redrawMainWindow(win::InterfaceDesktop& desktop, win::HWND hwnd, bool now);
// Client size in pixels.
void layout(App& app, int width, int height);

}  // namespace vrel::ui
