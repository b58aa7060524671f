// The one dark style of every window of the interface: its colours, and the brushes and icons
// made once at start and freed at the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "win/gdi/gdi_types.h"
#include "win/interface_desktop.h"

namespace vrel::ui {

inline constexpr win::COLORREF brandTextColor = win::RGB(235, 240, 246);
inline constexpr win::COLORREF brandMutedColor = win::RGB(158, 172, 188);
inline constexpr win::COLORREF brandGreenColor = win::RGB(189, 212, 56);  // the accent
inline constexpr win::COLORREF brandOrangeColor = win::RGB(209, 124, 16);
inline constexpr win::COLORREF brandBackgroundColor = win::RGB(18, 23, 31);
inline constexpr win::COLORREF brandFieldColor = win::RGB(29, 36, 47);
inline constexpr win::COLORREF brandButtonFaceColor = win::RGB(39, 49, 63);
inline constexpr win::COLORREF brandPressedFaceColor = win::RGB(83, 101, 64);
inline constexpr win::COLORREF brandDisabledTextColor = win::RGB(106, 119, 132);

// The program's icon group, and the icon file beside the program that stands in for it.
inline constexpr uint16_t kBrandIconResource = 1;
inline constexpr char kBrandIconFile[] = "VrelDariro.ico";
inline constexpr int kBrandIconSize = 64;
inline constexpr int kBrandSmallIconSize = 20;

struct BrandResources {
  std::string installRoot;  // where "VrelDariro.ico" may lie; empty when the program's path is unknown
  win::HBRUSH brandBrush{};     // the background of every window
  win::HBRUSH brandLogBrush{};  // edit and list boxes
  win::HICON brandIcon{}, brandSmallIcon{};
  // Loaded by the program, so destroyed by it; the system's shared icon is not.
  bool brandIconOwned = false, brandSmallIconOwned = false;
  // Platform images by "<platform>/<size>"; a failed decoding is kept as none.
  std::map<std::string, win::HICON> platformIcons;
};

// An icon of the program's icon group at side × side, else from "VrelDariro.ico" in the
// install root; none when neither loads.
win::HICON loadBrandIcon(win::InterfaceDesktop& desktop, const BrandResources& brand, int side);

// Before the window classes: both brushes, and the icons at 64 and 20 pixels (the system's
// application icon when the program has none; the large one as small one when only it loads).
BrandResources initBrandResources(win::InterfaceDesktop& desktop, std::string installRoot);
// After the message loop, and after a failed start.
void cleanupBrandResources(win::InterfaceDesktop& desktop, BrandResources& brand);

}  // namespace vrel::ui
