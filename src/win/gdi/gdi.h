// Drawing: device contexts on 32-bit surfaces, brushes, pens, fonts and bitmaps, shapes,
// text, icons; the gdi32 and user32 drawing calls with their Windows names in camelCase.
//
// Every window has its own surface of its client area's size: BeginPaint and GetDC hand
// device contexts on it (BeginPaint's clipped to the part to repaint), and a snapshot
// composes the surfaces of a window and its children, or of the whole screen
// (win/gdi/graphics.h). Fills land on exact pixels as GDI's aliased rasterisation puts them;
// text is anti-aliased, rendered by FreeType with DejaVu Sans, which every face name maps to.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/gdi/gdi_types.h"
#include "win/types.h"

namespace vrel::win {

// GetGuiResources.
inline constexpr DWORD GR_GDIOBJECTS = 0;
inline constexpr DWORD GR_USEROBJECTS = 1;

class Gdi {
 public:
  virtual ~Gdi() = default;

  // Objects. Stock objects and system colour brushes are never deleted nor counted.
  virtual HGDIOBJ getStockObject(int object) = 0;
  virtual COLORREF getSysColor(int index) = 0;
  virtual HBRUSH getSysColorBrush(int index) = 0;
  virtual Result<HBRUSH> createSolidBrush(COLORREF colour) = 0;
  // PS_SOLID or PS_NULL.
  virtual Result<HPEN> createPen(int style, int width, COLORREF colour) = 0;
  // A negative height is the character height in pixels, a positive one the cell height; 0
  // is the default size. A weight of 600 and more picks the bold face.
  virtual Result<HFONT> createFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                   DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                                   DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                                   std::u16string_view face) = 0;
  virtual Result<HBITMAP> createCompatibleBitmap(HDC dc, int width, int height) = 0;
  // The object of the same kind selected before; HGDIOBJ{} when the DC or the object is not live.
  virtual HGDIOBJ selectObject(HDC dc, HGDIOBJ object) = 0;
  // False for a stock object, a handle that is not live, or an object still selected in a DC.
  virtual bool deleteObject(HGDIOBJ object) = 0;
  // GR_GDIOBJECTS: the live objects and device contexts of this program (stock objects
  // aside); GR_USEROBJECTS: its live icons.
  virtual DWORD getGuiResources(DWORD flags) = 0;

  // Device contexts. GetDC(kNoWindow) is the screen's, on which nothing is drawn.
  virtual Result<HDC> getDC(HWND hwnd) = 0;
  virtual int releaseDC(HWND hwnd, HDC dc) = 0;
  // A memory DC with a 1 × 1 bitmap selected; drawing shows once a bitmap is selected.
  virtual Result<HDC> createCompatibleDC(HDC dc) = 0;
  virtual bool deleteDC(HDC dc) = 0;
  // The level of the saved state, 0 on failure; RestoreDC of a negative level counts back.
  virtual int saveDC(HDC dc) = 0;
  virtual bool restoreDC(HDC dc, int saved) = 0;
  // The clip becomes its intersection with the rectangle; NULLREGION, SIMPLEREGION or ERROR.
  virtual int intersectClipRect(HDC dc, int left, int top, int right, int bottom) = 0;
  // Each answers the previous value, CLR_INVALID or 0 on failure.
  virtual COLORREF setTextColor(HDC dc, COLORREF colour) = 0;
  virtual COLORREF setBkColor(HDC dc, COLORREF colour) = 0;
  virtual int setBkMode(HDC dc, int mode) = 0;
  virtual COLORREF getPixel(HDC dc, int x, int y) = 0;

  // Shapes. Rectangles include their left and top, exclude their right and bottom.
  virtual bool fillRect(HDC dc, const RECT& rect, HBRUSH brush) = 0;
  virtual bool frameRect(HDC dc, const RECT& rect, HBRUSH brush) = 0;
  // Filled with the selected brush and outlined with the selected pen; with the null pen the
  // fill is one pixel narrower and shorter, as on Windows. Corners are ellipses of
  // ellipseWidth × ellipseHeight.
  virtual bool roundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) = 0;
  // Inverts every other pixel of the rectangle's border; a second call restores them.
  virtual bool drawFocusRect(HDC dc, const RECT& rect) = 0;
  virtual bool bitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) = 0;

  // Text in the selected font, text colour and background mode. DrawTextW answers the
  // height of the text drawn (DT_CALCRECT: measured only, the rectangle made to fit it).
  virtual int drawText(HDC dc, std::u16string_view text, RECT& rect, UINT format) = 0;
  virtual Result<TEXTMETRICW> getTextMetrics(HDC dc) = 0;
  virtual Result<SIZE> getTextExtentPoint32(HDC dc, std::u16string_view text) = 0;
  // One glyph index per UTF-16 unit (a surrogate pair: its first unit; the second gets 0);
  // GGI_MARK_NONEXISTING_GLYPHS marks a character the font lacks with kMissingGlyph.
  virtual Result<std::vector<uint16_t>> getGlyphIndices(HDC dc, std::u16string_view text, DWORD flags) = 0;

  // Icons. LoadIconW(HINSTANCE{}, IDI_APPLICATION) is the system's shared icon.
  virtual Result<HICON> loadIcon(HINSTANCE instance, uint16_t id) = 0;
  // LoadCursorW(HINSTANCE{}, IDC_*): the system's shared cursor of that id, one handle each,
  // never destroyed nor counted. Programs of this system embed no cursors.
  virtual Result<HCURSOR> loadCursor(HINSTANCE instance, uint16_t id) = 0;
  // An icon resource of the program by its id, at cx × cy (0: the system's icon size).
  virtual Result<HICON> loadImage(HINSTANCE instance, uint16_t id, UINT type, int cx, int cy, UINT flags) = 0;
  // With LR_LOADFROMFILE: an .ico file, the image nearest cx × cy scaled to it.
  virtual Result<HICON> loadImage(HINSTANCE instance, std::u16string_view name, UINT type, int cx, int cy,
                                  UINT flags) = 0;
  // One icon image (PNG, or a 32-bit DIB as in an .ico file) at cx × cy (0: its own size).
  virtual Result<HICON> createIconFromResourceEx(std::span<const std::byte> bits, bool icon, DWORD version, int cx,
                                                 int cy, UINT flags) = 0;
  // Stretched to cx × cy (0: its own size) and blended by its alpha.
  virtual bool drawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                          UINT flags) = 0;
  virtual bool destroyIcon(HICON icon) = 0;
};

}  // namespace vrel::win
