#include "ui/style/brand.h"

#include "base/utf16.h"
#include "base/utf8_path.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

win::HICON loadBrandIcon(win::InterfaceDesktop& desktop, const BrandResources& brand, int side) {
  auto& gdi = desktop.gdi();
  const win::HINSTANCE instance = desktop.getModuleHandle().value_or(win::HINSTANCE{});
  if (auto icon = gdi.loadImage(instance, kBrandIconResource, win::IMAGE_ICON, side, side, 0)) return *icon;
  if (brand.installRoot.empty()) return win::HICON{};
  const std::u16string file = utf16::fromUtf8(pathInFolder(brand.installRoot, kBrandIconFile));
  return gdi.loadImage(instance, file, win::IMAGE_ICON, side, side, win::LR_LOADFROMFILE).value_or(win::HICON{});
}

BrandResources initBrandResources(win::InterfaceDesktop& desktop, std::string installRoot) {
  auto& gdi = desktop.gdi();
  BrandResources brand;
  brand.installRoot = std::move(installRoot);
  brand.brandBrush = gdi.createSolidBrush(brandBackgroundColor).value_or(win::HBRUSH{});
  brand.brandLogBrush = gdi.createSolidBrush(brandFieldColor).value_or(win::HBRUSH{});
  brand.brandIcon = loadBrandIcon(desktop, brand, kBrandIconSize);
  brand.brandSmallIcon = loadBrandIcon(desktop, brand, kBrandSmallIconSize);
  brand.brandIconOwned = brand.brandIcon != win::HICON{};
  brand.brandSmallIconOwned = brand.brandSmallIcon != win::HICON{};
  if (brand.brandIcon == win::HICON{}) {
    brand.brandIcon = gdi.loadIcon(win::HINSTANCE{}, win::IDI_APPLICATION).value_or(win::HICON{});
  }
  if (brand.brandSmallIcon == win::HICON{}) brand.brandSmallIcon = brand.brandIcon;
  return brand;
}

void cleanupBrandResources(win::InterfaceDesktop& desktop, BrandResources& brand) {
  auto& gdi = desktop.gdi();
  for (const auto& [key, icon] : brand.platformIcons) {
    if (icon != win::HICON{}) gdi.destroyIcon(icon);
  }
  brand.platformIcons.clear();
  for (win::HBRUSH* brush : {&brand.brandBrush, &brand.brandLogBrush}) {
    if (*brush != win::HBRUSH{}) gdi.deleteObject(std::exchange(*brush, win::HBRUSH{}));
  }
  if (brand.brandIconOwned) gdi.destroyIcon(brand.brandIcon);
  if (brand.brandSmallIconOwned && brand.brandSmallIcon != brand.brandIcon) gdi.destroyIcon(brand.brandSmallIcon);
  brand.brandIcon = brand.brandSmallIcon = win::HICON{};
  brand.brandIconOwned = brand.brandSmallIconOwned = false;
}

}  // namespace vrel::ui
