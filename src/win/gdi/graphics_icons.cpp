// Icons: from PNG or bitmap bytes, the program's embedded icon group, .ico files and the
// system's application icon; drawn stretched and blended by their alpha.
#include <algorithm>

#include "base/files.h"
#include "base/utf16.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/gdi/icon_images.h"
#include "win/gdi/resources.h"

namespace vrel::win {

namespace {

constexpr int kSystemIconSize = 32;  // SM_CXICON
constexpr size_t kMaxIconFile = 16u << 20;

int wanted(int side) { return side > 0 ? side : kSystemIconSize; }

// The system's application icon: a plain window, a title bar over a white page.
gdi::Surface applicationImage() {
  gdi::Surface s(kSystemIconSize, kSystemIconSize, 0);
  const RECT all = s.bounds();
  gdi::fill(s, RECT{2, 4, 30, 28}, all, gdi::pixelOf(RGB(0, 84, 166)));
  gdi::fill(s, RECT{4, 10, 28, 26}, all, gdi::pixelOf(RGB(255, 255, 255)));
  return s;
}

}  // namespace

Result<HICON> Graphics::loadIcon(HINSTANCE instance, uint16_t id) {
  if (instance != HINSTANCE{}) return loadImage(instance, id, IMAGE_ICON, kSystemIconSize, kSystemIconSize, LR_SHARED);
  if (id != IDI_APPLICATION) return systemError(ERROR_RESOURCE_NAME_NOT_FOUND);
  std::lock_guard lock(s_->mu);
  if (s_->applicationIcon == HICON{}) {
    s_->applicationIcon = HICON{s_->newHandle()};
    s_->icons.emplace(s_->applicationIcon, gdi::Icon{applicationImage(), true});
  }
  return s_->applicationIcon;
}

Result<HCURSOR> Graphics::loadCursor(HINSTANCE instance, uint16_t id) {
  constexpr uint16_t kSystemCursors[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_SIZEALL, IDC_HAND};
  if (instance != HINSTANCE{} || std::ranges::find(kSystemCursors, id) == std::end(kSystemCursors)) {
    return systemError(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  std::lock_guard lock(s_->mu);
  auto [it, added] = s_->cursors.try_emplace(id);
  if (added) it->second = HCURSOR{s_->newHandle()};
  return it->second;
}

Result<HICON> Graphics::loadImage(HINSTANCE, uint16_t id, UINT type, int cx, int cy, UINT) {
  if (auto err = gdi::injectedFailure(desktop_, "LoadImageW")) return *err;
  if (type != IMAGE_ICON) return systemError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  const auto images = resources::iconGroup(id);
  if (images.empty()) return systemError(ERROR_RESOURCE_NAME_NOT_FOUND);
  const std::string_view best = gdi::nearestImage(images, std::max(wanted(cx), wanted(cy)));
  return createIconFromResourceEx(std::as_bytes(std::span(best.data(), best.size())), true, kIconResourceVersion,
                                  wanted(cx), wanted(cy), 0);
}

Result<HICON> Graphics::loadImage(HINSTANCE, std::u16string_view name, UINT type, int cx, int cy, UINT flags) {
  if (auto err = gdi::injectedFailure(desktop_, "LoadImageW")) return *err;
  if (type != IMAGE_ICON) return systemError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (!(flags & LR_LOADFROMFILE)) return systemError(ERROR_RESOURCE_NAME_NOT_FOUND);
  auto file = readFileBounded(utf16::toUtf8(name), kMaxIconFile);
  if (!file) return systemError(ERROR_FILE_NOT_FOUND);
  auto images = gdi::icoImages(*file);
  if (!images) return systemError(ERROR_INVALID_DATA);
  const std::string_view image = gdi::nearestImage(*images, std::max(wanted(cx), wanted(cy)));
  return createIconFromResourceEx(std::as_bytes(std::span(image.data(), image.size())), true, kIconResourceVersion,
                                  wanted(cx), wanted(cy), 0);
}

Result<HICON> Graphics::createIconFromResourceEx(std::span<const std::byte> bits, bool icon, DWORD version, int cx,
                                                 int cy, UINT) {
  if (auto err = gdi::injectedFailure(desktop_, "CreateIconFromResourceEx")) return *err;
  if (!icon || version != kIconResourceVersion) return systemError(ERROR_INVALID_PARAMETER);
  auto image = gdi::decodeIconImage(std::string_view(reinterpret_cast<const char*>(bits.data()), bits.size()));
  if (!image) return systemError(ERROR_INVALID_DATA);
  gdi::Surface sized = gdi::scaled(*image, cx > 0 ? cx : image->width, cy > 0 ? cy : image->height);
  std::lock_guard lock(s_->mu);
  HICON h{s_->newHandle()};
  s_->icons.emplace(h, gdi::Icon{std::move(sized), false});
  return h;
}

bool Graphics::drawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker, UINT flags) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  auto it = s_->icons.find(icon);
  if (d == nullptr || it == s_->icons.end() || !(flags & DI_NORMAL)) return false;
  gdi::Surface* s = s_->target(*d);
  if (s == nullptr) return true;
  const gdi::Surface& own = it->second.image;
  const gdi::Surface image = gdi::scaled(own, cx > 0 ? cx : own.width, cy > 0 ? cy : own.height);
  const RECT clip = s_->clip(*d);
  if (auto background = s_->brushColour(flicker)) {
    gdi::fill(*s, RECT{x, y, x + image.width, y + image.height}, clip, gdi::pixelOf(*background));
  }
  for (int iy = 0; iy < image.height; ++iy) {
    for (int ix = 0; ix < image.width; ++ix) gdi::blendOver(*s, x + ix, y + iy, clip, image.at(ix, iy));
  }
  return true;
}

bool Graphics::destroyIcon(HICON icon) {
  std::lock_guard lock(s_->mu);
  auto it = s_->icons.find(icon);
  if (it == s_->icons.end() || it->second.shared) return false;
  s_->icons.erase(it);
  return true;
}

}  // namespace vrel::win
