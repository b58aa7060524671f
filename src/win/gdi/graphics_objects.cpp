// Objects, device contexts and their attributes.
#include <algorithm>

#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/window/window_access.h"

namespace vrel::win {

namespace gdi {

HGDIOBJ GraphicsState::addObject(GdiObject o) {
  HGDIOBJ h{newHandle()};
  objects.emplace(h, std::move(o));
  return h;
}

DeviceContext* GraphicsState::dc(HDC handle) {
  auto it = dcs.find(handle);
  return it == dcs.end() ? nullptr : &it->second;
}

GdiObject* GraphicsState::object(HGDIOBJ handle) {
  auto it = objects.find(handle);
  return it == objects.end() ? nullptr : &it->second;
}

std::optional<COLORREF> GraphicsState::brushColour(HGDIOBJ brush) {
  const auto value = static_cast<uint64_t>(brush);
  if (value >= 1 && value <= 31) return systemColour(int(value) - 1);
  GdiObject* o = object(brush);
  if (o == nullptr || o->kind != ObjectKind::brush || o->hollow) return std::nullopt;
  return o->colour;
}

Surface* GraphicsState::target(const DeviceContext& d) {
  if (d.kind == DcKind::window) {
    auto it = windows.find(d.window);
    return it == windows.end() ? nullptr : it->second.get();
  }
  if (d.kind == DcKind::memory) {
    GdiObject* b = object(d.attr.bitmap);
    return b == nullptr ? nullptr : b->bitmap.get();
  }
  return nullptr;
}

RECT GraphicsState::clip(const DeviceContext& d) {
  Surface* s = target(d);
  RECT r = s == nullptr ? RECT{} : s->bounds();
  if (d.area) r = intersect(r, *d.area);
  if (d.attr.clip) r = intersect(r, *d.attr.clip);
  return r;
}

FontChoice GraphicsState::font(const DeviceContext& d) { return fontOf(d.attr.font); }

FontChoice GraphicsState::fontOf(HGDIOBJ handle) {
  GdiObject* f = object(handle);
  return f == nullptr || f->kind != ObjectKind::font ? FontChoice{-11, FW_NORMAL} : f->font;
}

void GraphicsState::unselectAll(DeviceContext& d) {
  for (HGDIOBJ h : {d.attr.brush, d.attr.pen, d.attr.font, d.attr.bitmap}) {
    if (GdiObject* o = object(h)) --o->selections;
  }
  for (const DcAttributes& a : d.saved) {
    for (HGDIOBJ h : {a.brush, a.pen, a.font, a.bitmap}) {
      if (GdiObject* o = object(h)) --o->selections;
    }
  }
}

HDC GraphicsState::addDC(DeviceContext d) {
  d.attr.brush = stock[WHITE_BRUSH];
  d.attr.pen = stock[BLACK_PEN];
  d.attr.font = stock[DEFAULT_GUI_FONT];
  if (d.kind == DcKind::memory) d.attr.bitmap = defaultBitmap;
  for (HGDIOBJ h : {d.attr.brush, d.attr.pen, d.attr.font, d.attr.bitmap}) {
    if (GdiObject* o = object(h)) ++o->selections;
  }
  HDC h{newHandle()};
  dcs.emplace(h, std::move(d));
  return h;
}

COLORREF systemColour(int index) {
  switch (index) {
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    default: return RGB(0, 0, 0);  // the text colours
  }
}

std::optional<Error> injectedFailure(Desktop& desktop, std::string_view call) {
  DesktopState& s = WindowAccess::state(desktop);
  std::lock_guard lock(s.mu);
  return s.failure(call);
}

}  // namespace gdi

using gdi::DcKind;
using gdi::GdiObject;
using gdi::ObjectKind;

Graphics& Graphics::of(Desktop& desktop) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (auto current = std::dynamic_pointer_cast<Graphics>(WindowAccess::surfaces(desktop))) return *current;
  auto made = std::make_shared<Graphics>(desktop);
  desktop.setPaintSurfaces(made);
  return *made;
}

Gdi& Desktop::gdi() { return Graphics::of(*this); }

Graphics::Graphics(Desktop& desktop) : desktop_(desktop), s_(std::make_unique<gdi::GraphicsState>()) {
  auto brush = [&](COLORREF c, bool hollow = false) {
    return s_->addObject(GdiObject{ObjectKind::brush, c, hollow, 1, {}, nullptr, true, 0});
  };
  auto pen = [&](COLORREF c, bool hollow = false) {
    return s_->addObject(GdiObject{ObjectKind::pen, c, hollow, 1, {}, nullptr, true, 0});
  };
  s_->stock[WHITE_BRUSH] = brush(RGB(255, 255, 255));
  s_->stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
  s_->stock[GRAY_BRUSH] = brush(RGB(128, 128, 128));
  s_->stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
  s_->stock[BLACK_BRUSH] = brush(RGB(0, 0, 0));
  s_->stock[NULL_BRUSH] = brush(0, true);
  s_->stock[WHITE_PEN] = pen(RGB(255, 255, 255));
  s_->stock[BLACK_PEN] = pen(RGB(0, 0, 0));
  s_->stock[NULL_PEN] = pen(0, true);
  s_->stock[DEFAULT_GUI_FONT] =
      s_->addObject(GdiObject{ObjectKind::font, 0, false, 1, gdi::FontChoice{-11, FW_NORMAL}, nullptr, true, 0});
  s_->defaultBitmap = s_->addObject(
      GdiObject{ObjectKind::bitmap, 0, false, 1, {}, std::make_shared<gdi::Surface>(1, 1), true, 0});
  for (int index : {COLOR_ACTIVECAPTION, COLOR_MENU, COLOR_WINDOW, COLOR_MENUTEXT, COLOR_WINDOWTEXT,
                    COLOR_CAPTIONTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_BTNFACE, COLOR_BTNSHADOW,
                    COLOR_GRAYTEXT, COLOR_BTNTEXT}) {
    s_->sysBrushes[index] = brush(gdi::systemColour(index));
  }
}

Graphics::~Graphics() = default;

HGDIOBJ Graphics::getStockObject(int object) {
  std::lock_guard lock(s_->mu);
  auto it = s_->stock.find(object);
  return it == s_->stock.end() ? HGDIOBJ{} : it->second;
}

COLORREF Graphics::getSysColor(int index) { return gdi::systemColour(index); }

HBRUSH Graphics::getSysColorBrush(int index) {
  std::lock_guard lock(s_->mu);
  auto it = s_->sysBrushes.find(index);
  return it == s_->sysBrushes.end() ? HBRUSH{} : it->second;
}

Result<HBRUSH> Graphics::createSolidBrush(COLORREF colour) {
  if (auto err = gdi::injectedFailure(desktop_, "CreateSolidBrush")) return *err;
  std::lock_guard lock(s_->mu);
  return s_->addObject(GdiObject{ObjectKind::brush, colour & 0xFFFFFF});
}

Result<HPEN> Graphics::createPen(int style, int width, COLORREF colour) {
  if (auto err = gdi::injectedFailure(desktop_, "CreatePen")) return *err;
  if (style != PS_SOLID && style != PS_NULL) return systemError(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(s_->mu);
  return s_->addObject(GdiObject{ObjectKind::pen, colour & 0xFFFFFF, style == PS_NULL, std::max(width, 1)});
}

Result<HFONT> Graphics::createFont(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD,
                                   DWORD, DWORD, DWORD, DWORD, DWORD, std::u16string_view) {
  if (auto err = gdi::injectedFailure(desktop_, "CreateFontW")) return *err;
  // Every face is DejaVu Sans here: the name picks nothing.
  GdiObject font{ObjectKind::font};
  font.font = gdi::FontChoice{height, weight == 0 ? FW_NORMAL : weight, italic != 0, underline != 0};
  std::lock_guard lock(s_->mu);
  return s_->addObject(std::move(font));
}

Result<HBITMAP> Graphics::createCompatibleBitmap(HDC dc, int width, int height) {
  if (auto err = gdi::injectedFailure(desktop_, "CreateCompatibleBitmap")) return *err;
  if (width < 1 || height < 1 || int64_t(width) * height > clipboardformats::kMaxImagePixels) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(s_->mu);
  if (s_->dc(dc) == nullptr) return systemError(ERROR_INVALID_HANDLE);
  GdiObject bitmap{ObjectKind::bitmap};
  bitmap.bitmap = std::make_shared<gdi::Surface>(width, height);
  return s_->addObject(std::move(bitmap));
}

HGDIOBJ Graphics::selectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  GdiObject* o = s_->object(object);
  if (d == nullptr || o == nullptr) return HGDIOBJ{};
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjectKind::brush: slot = &d->attr.brush; break;
    case ObjectKind::pen: slot = &d->attr.pen; break;
    case ObjectKind::font: slot = &d->attr.font; break;
    case ObjectKind::bitmap:
      // A bitmap goes into one memory DC at a time.
      if (d->kind != DcKind::memory || (o->selections > 0 && d->attr.bitmap != object && !o->stock)) return HGDIOBJ{};
      slot = &d->attr.bitmap;
      break;
  }
  HGDIOBJ previous = *slot;
  if (GdiObject* p = s_->object(previous)) --p->selections;
  ++o->selections;
  *slot = object;
  return previous;
}

bool Graphics::deleteObject(HGDIOBJ object) {
  std::lock_guard lock(s_->mu);
  GdiObject* o = s_->object(object);
  if (o == nullptr || o->stock || o->selections > 0) return false;
  s_->objects.erase(object);
  return true;
}

DWORD Graphics::getGuiResources(DWORD flags) {
  std::lock_guard lock(s_->mu);
  if (flags == GR_USEROBJECTS) {
    return DWORD(std::count_if(s_->icons.begin(), s_->icons.end(), [](const auto& i) { return !i.second.shared; }));
  }
  auto objects = std::count_if(s_->objects.begin(), s_->objects.end(), [](const auto& o) { return !o.second.stock; });
  return DWORD(objects + s_->dcs.size());
}

Result<HDC> Graphics::getDC(HWND hwnd) {
  if (auto err = gdi::injectedFailure(desktop_, "GetDC")) return *err;
  if (hwnd == kNoWindow) {
    std::lock_guard lock(s_->mu);
    return s_->addDC(gdi::DeviceContext{DcKind::screen});
  }
  // The surface follows the client area's size, keeping what lies inside both.
  RECT client = TRY(desktop_.getClientRect(hwnd));
  bool known = false;
  {
    std::lock_guard lock(s_->mu);
    known = s_->windows.contains(hwnd);
  }
  if (!known) forgetDestroyedWindows();
  std::lock_guard lock(s_->mu);
  auto& surface = s_->windows[hwnd];
  if (!surface || surface->width != client.right || surface->height != client.bottom) {
    auto resized = std::make_shared<gdi::Surface>(client.right, client.bottom);
    if (surface) gdi::copy(*resized, 0, 0, surface->width, surface->height, *surface, 0, 0, resized->bounds());
    surface = std::move(resized);
  }
  return s_->addDC(gdi::DeviceContext{DcKind::window, hwnd});
}

void Graphics::forgetDestroyedWindows() {
  std::vector<HWND> known;
  {
    std::lock_guard lock(s_->mu);
    for (const auto& [hwnd, surface] : s_->windows) known.push_back(hwnd);
  }
  std::erase_if(known, [&](HWND hwnd) { return desktop_.isWindow(hwnd); });
  std::lock_guard lock(s_->mu);
  for (HWND gone : known) s_->windows.erase(gone);
}

int Graphics::releaseDC(HWND hwnd, HDC dc) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr || d->kind == DcKind::memory || d->window != hwnd) return 0;
  s_->unselectAll(*d);
  s_->dcs.erase(dc);
  return 1;
}

Result<HDC> Graphics::createCompatibleDC(HDC dc) {
  if (auto err = gdi::injectedFailure(desktop_, "CreateCompatibleDC")) return *err;
  std::lock_guard lock(s_->mu);
  if (dc != HDC{} && s_->dc(dc) == nullptr) return systemError(ERROR_INVALID_HANDLE);
  return s_->addDC(gdi::DeviceContext{DcKind::memory});
}

bool Graphics::deleteDC(HDC dc) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr || d->kind != DcKind::memory) return false;
  s_->unselectAll(*d);
  s_->dcs.erase(dc);
  return true;
}

int Graphics::saveDC(HDC dc) {
  if (gdi::injectedFailure(desktop_, "SaveDC")) return 0;
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return 0;
  d->saved.push_back(d->attr);
  for (HGDIOBJ h : {d->attr.brush, d->attr.pen, d->attr.font, d->attr.bitmap}) {
    if (GdiObject* o = s_->object(h)) ++o->selections;
  }
  return int(d->saved.size());
}

bool Graphics::restoreDC(HDC dc, int saved) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return false;
  const int level = saved < 0 ? int(d->saved.size()) + saved + 1 : saved;
  if (level < 1 || level > int(d->saved.size())) return false;
  while (int(d->saved.size()) > level) {
    for (HGDIOBJ h : {d->saved.back().brush, d->saved.back().pen, d->saved.back().font, d->saved.back().bitmap}) {
      if (GdiObject* o = s_->object(h)) --o->selections;
    }
    d->saved.pop_back();
  }
  for (HGDIOBJ h : {d->attr.brush, d->attr.pen, d->attr.font, d->attr.bitmap}) {
    if (GdiObject* o = s_->object(h)) --o->selections;
  }
  d->attr = d->saved.back();
  d->saved.pop_back();
  return true;
}

int Graphics::intersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return 0;  // ERROR
  RECT r{left, top, right, bottom};
  d->attr.clip = d->attr.clip ? gdi::intersect(*d->attr.clip, r) : r;
  return gdi::isEmpty(*d->attr.clip) ? 1 : 2;  // NULLREGION, SIMPLEREGION
}

COLORREF Graphics::setTextColor(HDC dc, COLORREF colour) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  return d == nullptr ? CLR_INVALID : std::exchange(d->attr.text, colour & 0xFFFFFF);
}

COLORREF Graphics::textColour(HDC dc) {
  std::lock_guard lock(s_->mu);
  const gdi::DeviceContext* d = s_->dc(dc);
  return d == nullptr ? CLR_INVALID : d->attr.text;
}

COLORREF Graphics::setBkColor(HDC dc, COLORREF colour) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  return d == nullptr ? CLR_INVALID : std::exchange(d->attr.background, colour & 0xFFFFFF);
}

int Graphics::setBkMode(HDC dc, int mode) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(d->attr.bkMode, mode);
}

COLORREF Graphics::getPixel(HDC dc, int x, int y) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return CLR_INVALID;
  gdi::Surface* s = s_->target(*d);
  if (s == nullptr || x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  return gdi::colourOf(s->at(x, y));
}

}  // namespace vrel::win
