// The drawing layer's state, shared by its source files. Everything is guarded by `mu`;
// no window procedure and no other call of the layer runs while it is held.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/gdi/font_engine.h"
#include "win/gdi/gdi_types.h"
#include "win/gdi/surface.h"

namespace vrel::win {
class Desktop;
}

namespace vrel::win::gdi {

enum class ObjectKind { brush, pen, font, bitmap };

struct GdiObject {
  ObjectKind kind = ObjectKind::brush;
  COLORREF colour = 0;
  bool hollow = false;  // the null brush or pen
  int penWidth = 1;
  FontChoice font{};
  std::shared_ptr<Surface> bitmap{};
  bool stock = false;
  int selections = 0;  // device contexts it is selected in
};

// What SaveDC keeps.
struct DcAttributes {
  HGDIOBJ brush{}, pen{}, font{}, bitmap{};
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  std::optional<RECT> clip{};  // IntersectClipRect's, in device coordinates
};

enum class DcKind { window, memory, screen };

struct DeviceContext {
  DcKind kind = DcKind::screen;
  HWND window{};
  std::optional<RECT> area{};  // BeginPaint's part to repaint
  DcAttributes attr{};
  std::vector<DcAttributes> saved{};
};

struct Icon {
  Surface image;
  bool shared = false;  // the system's, never destroyed
};

struct GraphicsState {
  std::mutex mu;
  uint64_t nextHandle = 0x30000000;
  std::map<HGDIOBJ, GdiObject> objects;
  std::map<int, HGDIOBJ> stock;       // GetStockObject
  std::map<int, HGDIOBJ> sysBrushes;  // GetSysColorBrush
  std::map<HDC, DeviceContext> dcs;
  std::map<HWND, std::shared_ptr<Surface>> windows;
  std::map<HICON, Icon> icons;
  HICON applicationIcon{};
  std::map<uint16_t, HCURSOR> cursors;  // LoadCursorW's shared cursors by id
  HGDIOBJ defaultBitmap{};  // the 1 × 1 bitmap of a new memory DC
  std::map<UINT, HGDIOBJ> messageFonts;  // by DPI

  uint64_t newHandle() { return nextHandle++; }
  HGDIOBJ addObject(GdiObject object);
  // Under `mu`: a live DC, a live object (of the kind, when given).
  DeviceContext* dc(HDC handle);
  GdiObject* object(HGDIOBJ handle);
  // The brush's colour, a system colour brush value (COLOR_* + 1) included; nullopt for a
  // hollow brush or none.
  std::optional<COLORREF> brushColour(HGDIOBJ brush);
  // Where the DC draws and what it may touch; null when it draws nowhere.
  Surface* target(const DeviceContext& dc);
  RECT clip(const DeviceContext& dc);
  FontChoice font(const DeviceContext& dc);
  // The font object's choice; the system font's for a handle that is no font.
  FontChoice fontOf(HGDIOBJ handle);
  void unselectAll(DeviceContext& dc);
  HDC addDC(DeviceContext dc);
};

COLORREF systemColour(int index);
// Where a scroll bar's thumb lies in its track `strip`, from its range, page and position.
RECT scrollThumb(const RECT& strip, bool vertical, const SCROLLINFO& info);
// The injected failure of the desktop for `call`, consumed.
std::optional<Error> injectedFailure(Desktop& desktop, std::string_view call);

}  // namespace vrel::win::gdi
