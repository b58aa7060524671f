// Icons and cursors on user32: the program's icon groups (built in as resources by
// vrel_embed_resources), .ico files, PNG or DIB images, and the system's own.
#include <cstring>
#include <vector>

#include "win/system/system_gdi.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

namespace {

const wchar_t* resourceId(uint16_t id) { return MAKEINTRESOURCEW(id); }

// 0 asks for the system's icon size, as LR_DEFAULTSIZE does; without it the system would take
// the image's own.
UINT sizedFlags(int cx, int cy, UINT flags) { return cx == 0 || cy == 0 ? flags | LR_DEFAULTSIZE : flags; }

Result<HICON> loaded(::HANDLE image) {
  if (image == nullptr) return lastError();
  return ours(static_cast<::HICON>(image));
}

}  // namespace

HICON SystemGdi::shared(HICON icon) {
  std::lock_guard lock(mu_);
  shared_.insert(icon);
  return icon;
}

Result<HICON> SystemGdi::loadIcon(HINSTANCE instance, uint16_t id) {
  const ::HICON icon = ::LoadIconW(native(instance), resourceId(id));
  if (icon == nullptr) return lastError();
  return shared(ours(icon));
}

Result<HCURSOR> SystemGdi::loadCursor(HINSTANCE instance, uint16_t id) {
  const ::HCURSOR cursor = ::LoadCursorW(native(instance), resourceId(id));
  if (cursor == nullptr) return lastError();
  return system::ourCursor(cursor);
}

Result<HICON> SystemGdi::loadImage(HINSTANCE instance, uint16_t id, UINT type, int cx, int cy, UINT flags) {
  const HICON icon = TRY(loaded(::LoadImageW(native(instance), resourceId(id), type, cx, cy, sizedFlags(cx, cy, flags))));
  if (flags & LR_SHARED) return shared(icon);
  return icon;
}

Result<HICON> SystemGdi::loadImage(HINSTANCE instance, std::u16string_view name, UINT type, int cx, int cy,
                                   UINT flags) {
  const std::u16string path(name);
  const HICON icon = TRY(loaded(::LoadImageW(native(instance), system::wideOf(path), type, cx, cy, sizedFlags(cx, cy, flags))));
  if (flags & LR_SHARED) return shared(icon);
  return icon;
}

Result<HICON> SystemGdi::createIconFromResourceEx(std::span<const std::byte> bits, bool icon, DWORD version, int cx,
                                                  int cy, UINT flags) {
  // The system reads the image only; the copy gives it the mutable pointer it asks for.
  std::vector<::BYTE> image(bits.size());
  std::memcpy(image.data(), bits.data(), bits.size());
  const ::HICON made = ::CreateIconFromResourceEx(image.data(), static_cast<::DWORD>(image.size()), icon, version,
                                                   cx, cy, flags);
  if (made == nullptr) return lastError();
  return ours(made);
}

bool SystemGdi::drawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                           UINT flags) {
  return ::DrawIconEx(native(dc), x, y, native(icon), cx, cy, step, static_cast<::HBRUSH>(native(flicker)), flags) !=
         0;
}

bool SystemGdi::destroyIcon(HICON icon) {
  {
    std::lock_guard lock(mu_);
    if (shared_.contains(icon)) return false;
  }
  return ::DestroyIcon(native(icon)) != 0;
}

}  // namespace vrel::win
