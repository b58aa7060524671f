// Objects, device contexts, shapes and text on gdi32 and user32.
#include <algorithm>
#include <cstddef>

#include "win/system/system_gdi.h"

// The names of the drawing values that the system's headers define too. Read here, before those
// headers make macros of them, they are ours; read again after, the system's.
#define VREL_GDI_VALUES                                                                                             \
  WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN,     \
      DEFAULT_GUI_FONT, DC_BRUSH, DC_PEN, COLOR_ACTIVECAPTION, COLOR_MENU, COLOR_WINDOW, COLOR_MENUTEXT,            \
      COLOR_WINDOWTEXT, COLOR_CAPTIONTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_BTNFACE, COLOR_BTNSHADOW,     \
      COLOR_GRAYTEXT, COLOR_BTNTEXT, PS_SOLID, PS_NULL, TRANSPARENT, OPAQUE, SRCCOPY, FW_NORMAL, FW_SEMIBOLD,       \
      FW_BOLD, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,          \
      FF_DONTCARE, DT_TOP, DT_LEFT, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_WORDBREAK, DT_SINGLELINE,        \
      DT_NOCLIP, DT_CALCRECT, DT_NOPREFIX, DT_END_ELLIPSIS, GGI_MARK_NONEXISTING_GLYPHS, IMAGE_ICON,                \
      LR_DEFAULTCOLOR, LR_LOADFROMFILE, LR_DEFAULTSIZE, LR_SHARED, DI_MASK, DI_IMAGE, DI_NORMAL, CLR_INVALID,       \
      GR_GDIOBJECTS, GR_USEROBJECTS

namespace vrel::win {
namespace {
constexpr int64_t kOurValues[] = {VREL_GDI_VALUES};
}  // namespace
}  // namespace vrel::win

// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ourObject;
using system::ours;

namespace {

constexpr int64_t kSystemValues[] = {VREL_GDI_VALUES};
static_assert(std::ranges::equal(kOurValues, kSystemValues));
#undef VREL_GDI_VALUES

static_assert(sizeof(::SIZE) == sizeof(SIZE) && offsetof(::SIZE, cy) == offsetof(SIZE, cy));
static_assert(sizeof(::RECT) == sizeof(RECT) && offsetof(::RECT, left) == offsetof(RECT, left) &&
              offsetof(::RECT, top) == offsetof(RECT, top) && offsetof(::RECT, right) == offsetof(RECT, right) &&
              offsetof(::RECT, bottom) == offsetof(RECT, bottom));

// The stock objects GetStockObject hands out, by index (WHITE_BRUSH to DC_PEN).
constexpr int kStockObjects = DC_PEN + 1;

::RECT nativeRect(const RECT& r) { return ::RECT{r.left, r.top, r.right, r.bottom}; }
RECT ourRect(const ::RECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
::HBRUSH nativeBrush(HBRUSH brush) { return static_cast<::HBRUSH>(native(brush)); }

bool stock(HGDIOBJ object) {
  for (int i = 0; i < kStockObjects; ++i) {
    if (::GetStockObject(i) == native(object)) return true;
  }
  return false;
}

// Calls that answer the new object, or null with the last error set.
Result<HGDIOBJ> made(::HGDIOBJ object) {
  if (object == nullptr) return lastError();
  return ourObject(object);
}

}  // namespace

HGDIOBJ SystemGdi::getStockObject(int object) { return ourObject(::GetStockObject(object)); }

COLORREF SystemGdi::getSysColor(int index) { return ::GetSysColor(index); }

HBRUSH SystemGdi::getSysColorBrush(int index) { return ourObject(::GetSysColorBrush(index)); }

Result<HBRUSH> SystemGdi::createSolidBrush(COLORREF colour) { return made(::CreateSolidBrush(colour)); }

Result<HPEN> SystemGdi::createPen(int style, int width, COLORREF colour) {
  return made(::CreatePen(style, width, colour));
}

Result<HFONT> SystemGdi::createFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                                    DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                                    std::u16string_view face) {
  const std::u16string name(face.substr(0, face.find(u'\0')));
  return made(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                            outPrecision, clipPrecision, quality, pitchAndFamily, system::wideOf(name)));
}

Result<HBITMAP> SystemGdi::createCompatibleBitmap(HDC dc, int width, int height) {
  return made(::CreateCompatibleBitmap(native(dc), width, height));
}

HGDIOBJ SystemGdi::selectObject(HDC dc, HGDIOBJ object) {
  const ::HGDIOBJ previous = ::SelectObject(native(dc), native(object));
  return previous == HGDI_ERROR ? HGDIOBJ{} : ourObject(previous);
}

bool SystemGdi::deleteObject(HGDIOBJ object) {
  // The system answers TRUE for a stock object it keeps.
  if (stock(object)) return false;
  return ::DeleteObject(native(object)) != 0;
}

DWORD SystemGdi::getGuiResources(DWORD flags) { return ::GetGuiResources(::GetCurrentProcess(), flags); }

Result<HDC> SystemGdi::getDC(HWND hwnd) {
  const ::HDC dc = ::GetDC(native(hwnd));
  if (dc == nullptr) return lastError();
  return ours(dc);
}

int SystemGdi::releaseDC(HWND hwnd, HDC dc) { return ::ReleaseDC(native(hwnd), native(dc)); }

Result<HDC> SystemGdi::createCompatibleDC(HDC dc) {
  const ::HDC memory = ::CreateCompatibleDC(native(dc));
  if (memory == nullptr) return lastError();
  return ours(memory);
}

bool SystemGdi::deleteDC(HDC dc) { return ::DeleteDC(native(dc)) != 0; }

int SystemGdi::saveDC(HDC dc) { return ::SaveDC(native(dc)); }

bool SystemGdi::restoreDC(HDC dc, int saved) { return ::RestoreDC(native(dc), saved) != 0; }

int SystemGdi::intersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ::IntersectClipRect(native(dc), left, top, right, bottom);
}

COLORREF SystemGdi::setTextColor(HDC dc, COLORREF colour) { return ::SetTextColor(native(dc), colour); }

COLORREF SystemGdi::setBkColor(HDC dc, COLORREF colour) { return ::SetBkColor(native(dc), colour); }

int SystemGdi::setBkMode(HDC dc, int mode) { return ::SetBkMode(native(dc), mode); }

COLORREF SystemGdi::getPixel(HDC dc, int x, int y) { return ::GetPixel(native(dc), x, y); }

bool SystemGdi::fillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  const ::RECT r = nativeRect(rect);
  return ::FillRect(native(dc), &r, nativeBrush(brush)) != 0;
}

bool SystemGdi::frameRect(HDC dc, const RECT& rect, HBRUSH brush) {
  const ::RECT r = nativeRect(rect);
  return ::FrameRect(native(dc), &r, nativeBrush(brush)) != 0;
}

bool SystemGdi::roundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  return ::RoundRect(native(dc), left, top, right, bottom, ellipseWidth, ellipseHeight) != 0;
}

bool SystemGdi::drawFocusRect(HDC dc, const RECT& rect) {
  const ::RECT r = nativeRect(rect);
  return ::DrawFocusRect(native(dc), &r) != 0;
}

bool SystemGdi::bitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return ::BitBlt(native(dst), x, y, width, height, native(src), srcX, srcY, rop) != 0;
}

int SystemGdi::drawText(HDC dc, std::u16string_view text, RECT& rect, UINT format) {
  // As on the simulated desktop, the text ends at its first NUL.
  const std::u16string shown(text.substr(0, text.find(u'\0')));
  ::RECT r = nativeRect(rect);
  const int height = ::DrawTextW(native(dc), system::wideOf(shown), static_cast<int>(shown.size()), &r, format);
  if (format & DT_CALCRECT) rect = ourRect(r);
  return height;
}

Result<TEXTMETRICW> SystemGdi::getTextMetrics(HDC dc) {
  ::TEXTMETRICW m{};
  if (!::GetTextMetricsW(native(dc), &m)) return lastError();
  TEXTMETRICW metrics;
  metrics.tmHeight = m.tmHeight;
  metrics.tmAscent = m.tmAscent;
  metrics.tmDescent = m.tmDescent;
  metrics.tmInternalLeading = m.tmInternalLeading;
  metrics.tmExternalLeading = m.tmExternalLeading;
  metrics.tmAveCharWidth = m.tmAveCharWidth;
  metrics.tmMaxCharWidth = m.tmMaxCharWidth;
  metrics.tmWeight = m.tmWeight;
  return metrics;
}

Result<SIZE> SystemGdi::getTextExtentPoint32(HDC dc, std::u16string_view text) {
  const std::u16string copy(text);
  ::SIZE size{};
  if (!::GetTextExtentPoint32W(native(dc), system::wideOf(copy), static_cast<int>(copy.size()), &size)) {
    return lastError();
  }
  return SIZE{size.cx, size.cy};
}

Result<std::vector<uint16_t>> SystemGdi::getGlyphIndices(HDC dc, std::u16string_view text, DWORD flags) {
  const std::u16string copy(text);
  std::vector<::WORD> glyphs(std::max<size_t>(copy.size(), 1));
  if (::GetGlyphIndicesW(native(dc), system::wideOf(copy), static_cast<int>(copy.size()), glyphs.data(), flags) ==
      GDI_ERROR) {
    return lastError();
  }
  glyphs.resize(copy.size());
  return std::vector<uint16_t>(glyphs.begin(), glyphs.end());
}

}  // namespace vrel::win
