// The Windows build's drawing calls: each one made on gdi32 and user32 (SystemDesktop::gdi()).
// Handles are the system's own, carried by value; records are translated field by field.
//
// Where the system answers otherwise than the simulated desktop:
// - the face named in CreateFontW is the system's font of that name (or its substitute);
// - GetGuiResources counts the process's objects as the system does: GR_USEROBJECTS counts
//   its windows and menus beside its icons;
// - GetGlyphIndicesW maps each UTF-16 unit on its own, so a character beyond the BMP reads as
//   two missing glyphs.
// Built only for Windows.
#pragma once

#include <mutex>
#include <set>

#include "win/gdi/gdi.h"

namespace vrel::win {

class SystemGdi final : public Gdi {
 public:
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

 private:
  // Icons the system shares (LoadIconW, LR_SHARED): never ours to destroy.
  HICON shared(HICON icon);

  std::mutex mu_;
  std::set<HICON> shared_;
};

}  // namespace vrel::win
