// Drawing in the brand style: the off-screen surface that keeps repaints from flickering,
// rounded faces and centred text, the owner-drawn push buttons and header mark, the colours of
// the standard controls, and the platform images.
#pragma once

#include <string_view>

#include "ui/app.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

// A surface of width × height (each at least 1) that `finish` copies to the target at 0,0.
// When the surface cannot be made, drawing goes straight to the target and `finish` does
// nothing. Callers pass the right and bottom of what they paint, so coordinates are the same
// on both.
class BufferedCanvas {
 public:
  BufferedCanvas(win::Gdi& gdi, win::HDC target, int width, int height);
  BufferedCanvas(const BufferedCanvas&) = delete;
  BufferedCanvas& operator=(const BufferedCanvas&) = delete;
  ~BufferedCanvas() { finish(); }

  win::HDC dc() const { return dc_; }
  bool buffered() const { return memory_ != win::HDC{}; }
  void finish();

 private:
  win::Gdi& gdi_;
  win::HDC target_;
  win::HDC dc_;
  win::HDC memory_{};
  win::HBITMAP bitmap_{}, previous_{};
  int width_, height_;
};

// Fills with `brush` and no outline, corners of `radius`.
void drawRoundedSurface(win::Gdi& gdi, win::HDC dc, const win::RECT& rect, win::HBRUSH brush, int radius);
// One line centred both ways, & drawn as itself, with the DrawText flags `more`; a text holding a
// NUL draws nothing.
void drawTextCentered(win::Gdi& gdi, win::HDC dc, std::u16string_view text, const win::RECT& rect, win::UINT more = 0);

// The owner-drawn push buttons of every window; false for any other item.
bool drawBrandButton(App& app, const win::DRAWITEMSTRUCT& item);
// The main window's header mark; false for any other item.
bool drawHeaderMark(App& app, const win::DRAWITEMSTRUCT& item);
// The answer to WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX and WM_CTLCOLORSTATIC of every window;
// 0 without a device context.
win::HBRUSH brandControlBrush(App& app, win::UINT message, win::HDC dc, win::HWND control);

// The brand icon at `size` pixels for the header mark, loaded when the size changes.
void updateHeaderIcon(App& app, int size);
// The embedded image of the platform at size × size; nothing below 12 pixels or for a platform
// without an image.
void drawPlatformImage(App& app, win::HDC dc, std::string_view platform, int x, int y, int size);

}  // namespace vrel::ui
