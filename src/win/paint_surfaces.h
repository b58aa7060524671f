// Where the simulated desktop's BeginPaint, WM_ERASEBKGND and standard controls get their
// drawing from: nothing is drawn until the drawing layer sets itself (win/gdi/graphics.h, at
// Graphics::of). On Windows, BeginPaint gives the system's own device context.
#pragma once

#include <optional>
#include <string_view>

#include "win/types.h"

namespace vrel::win {

class PaintSurfaces {
 public:
  virtual ~PaintSurfaces() = default;
  // A device context for painting `area` (client coordinates) of the window.
  virtual HDC begin(HWND hwnd, const RECT& area) = 0;
  virtual void end(HWND hwnd, HDC dc) = 0;
  // WM_ERASEBKGND's default: fills the window's client area with its class brush; false when
  // nothing was filled.
  virtual bool eraseBackground(HWND hwnd, HDC dc, HBRUSH brush) = 0;
  // A standard control paints itself with the brush and colours its parent's WM_CTLCOLOR*
  // answered (the brush 0: the system's colours).
  virtual void paintControl(HWND control, HDC dc, HBRUSH brush) = 0;
  // The height of a line of text in the font (GetTextMetricsW's tmHeight), the system font's
  // for a handle that is no font; nullopt when no font can be read.
  virtual std::optional<int> fontHeight(HGDIOBJ font) = 0;
  // The height of the text word-wrapped to `width` in the font, as DrawTextW with DT_CALCRECT
  // and DT_WORDBREAK measures it; nullopt when no font can be read.
  virtual std::optional<int> wrappedTextHeight(HGDIOBJ font, std::u16string_view text, int width) = 0;
  // The system's message font (9 points) at the DPI, as SystemParametersInfoForDpi gives it
  // to message boxes and menus; made once per DPI and never deleted.
  virtual HGDIOBJ messageFont(UINT dpi) = 0;
  // The caption the system draws for a window: the strip in the caption colours with the
  // text in the font, on the window's device context.
  virtual void paintCaption(HDC dc, const RECT& strip, std::u16string_view text, HGDIOBJ font) = 0;
};

}  // namespace vrel::win
