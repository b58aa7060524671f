// The drawing layer of a simulated desktop: the one implementation of Gdi, and the surfaces
// behind its windows' BeginPaint, GetDC and WM_ERASEBKGND, and behind the standard controls'
// own painting. A program reaches it through Graphics::of(its desktop).
//
// Failures are injected through the desktop (Desktop::failCall) by the Windows names GetDC,
// CreateCompatibleDC, CreateCompatibleBitmap, CreateSolidBrush, CreatePen, CreateFontW,
// SaveDC, GetTextMetricsW, LoadImageW and CreateIconFromResourceEx.
#pragma once

#include <memory>
#include <string>

#include "clipboardformats/image.h"
#include "win/desktop.h"
#include "win/gdi/gdi.h"

namespace vrel::win {

namespace gdi {
struct GraphicsState;
struct DeviceContext;
struct Surface;
}  // namespace gdi

class Graphics final : public Gdi, public PaintSurfaces {
 public:
  // The desktop's drawing layer, made and set on it at first use.
  static Graphics& of(Desktop& desktop);
  explicit Graphics(Desktop& desktop);
  ~Graphics() override;

  HGDIOBJ getStockObject(int object) override;
  COLORREF getSysColor(int index) override;
  HBRUSH getSysColorBrush(int index) override;
  Result<HBRUSH> createSolidBrush(COLORREF colour) override;
  Result<HPEN> createPen(int style, int width, COLORREF colour) override;
  Result<HFONT> createFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                           DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                           DWORD quality, DWORD pitchAndFamily, std::u16string_view face) override;
  Result<HBITMAP> createCompatibleBitmap(HDC dc, int width, int height) override;
  HGDIOBJ selectObject(HDC dc, HGDIOBJ object) override;
  bool deleteObject(HGDIOBJ object) override;
  DWORD getGuiResources(DWORD flags) override;

  Result<HDC> getDC(HWND hwnd) override;
  int releaseDC(HWND hwnd, HDC dc) override;
  Result<HDC> createCompatibleDC(HDC dc) override;
  bool deleteDC(HDC dc) override;
  int saveDC(HDC dc) override;
  bool restoreDC(HDC dc, int saved) override;
  int intersectClipRect(HDC dc, int left, int top, int right, int bottom) override;
  COLORREF setTextColor(HDC dc, COLORREF colour) override;
  COLORREF setBkColor(HDC dc, COLORREF colour) override;
  int setBkMode(HDC dc, int mode) override;
  COLORREF getPixel(HDC dc, int x, int y) override;

  bool fillRect(HDC dc, const RECT& rect, HBRUSH brush) override;
  bool frameRect(HDC dc, const RECT& rect, HBRUSH brush) override;
  bool roundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) override;
  bool drawFocusRect(HDC dc, const RECT& rect) override;
  bool bitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) override;

  int drawText(HDC dc, std::u16string_view text, RECT& rect, UINT format) override;
  Result<TEXTMETRICW> getTextMetrics(HDC dc) override;
  Result<SIZE> getTextExtentPoint32(HDC dc, std::u16string_view text) override;
  Result<std::vector<uint16_t>> getGlyphIndices(HDC dc, std::u16string_view text, DWORD flags) override;

  Result<HICON> loadIcon(HINSTANCE instance, uint16_t id) override;
  Result<HCURSOR> loadCursor(HINSTANCE instance, uint16_t id) override;
  Result<HICON> loadImage(HINSTANCE instance, uint16_t id, UINT type, int cx, int cy, UINT flags) override;
  Result<HICON> loadImage(HINSTANCE instance, std::u16string_view name, UINT type, int cx, int cy,
                          UINT flags) override;
  Result<HICON> createIconFromResourceEx(std::span<const std::byte> bits, bool icon, DWORD version, int cx, int cy,
                                         UINT flags) override;
  bool drawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags) override;
  bool destroyIcon(HICON icon) override;

  // PaintSurfaces
  HDC begin(HWND hwnd, const RECT& area) override;
  void end(HWND hwnd, HDC dc) override;
  bool eraseBackground(HWND hwnd, HDC dc, HBRUSH brush) override;
  void paintControl(HWND control, HDC dc, HBRUSH brush) override;
  std::optional<int> fontHeight(HGDIOBJ font) override;
  std::optional<int> wrappedTextHeight(HGDIOBJ font, std::u16string_view text, int width) override;
  HGDIOBJ messageFont(UINT dpi) override;
  void paintCaption(HDC dc, const RECT& strip, std::u16string_view text, HGDIOBJ font) override;

  // What the screen shows of the window and its visible children, children over their
  // parent in z-order and inside its client area; a layered window's pixels carry its alpha.
  Result<clipboardformats::Image> snapshotWindow(HWND hwnd);
  // Every visible top-level window of this program over the virtual screen, bottom first,
  // and the popup menus open over them.
  Result<clipboardformats::Image> snapshotScreen();
  // What the screen shows in the window's rectangle: the window with every window and open
  // menu over it, as a person sees a message box or a menu over the window.
  Result<clipboardformats::Image> snapshotScreenOver(HWND hwnd);

 private:
  void paintEditSelection(HWND control, HDC dc, std::u16string_view text, const RECT& inner);
  // The colour text is drawn in on `dc` (GetTextColor).
  COLORREF textColour(HDC dc);
  // Drops the surfaces of windows that no longer exist; each new window's first DC calls it.
  void forgetDestroyedWindows();
  // The screen's `area` (virtual-screen coordinates): its windows, then its open menus.
  Result<clipboardformats::Image> snapshotArea(const RECT& area);
  // Draws the popup menus still open on `out`, whose origin is `origin` on the screen.
  void paintOpenMenus(gdi::Surface& out, POINT origin);

  Desktop& desktop_;
  std::unique_ptr<gdi::GraphicsState> s_;
};

// The snapshot as a PNG file's bytes.
Result<std::string> snapshotPNG(const clipboardformats::Image& image);

}  // namespace vrel::win
