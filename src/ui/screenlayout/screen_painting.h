// The screen layout editor's picture: the heading, the dashed guides along both boxes, the
// boxes with their frames, cards and corner handles, and the hint; or, without a selected
// computer, a note and this computer's card. The card also serves the group editor.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/app.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

inline constexpr char kLayoutHeading[] = "Déplace l’écran distant · tire un coin pour redimensionner";
inline constexpr char kLayoutHint[] = "Ctrl : sans aimant · double-clic : tailles égales";
inline constexpr char kLayoutNoComputer[] =
    "Aucun autre ordinateur sélectionné · ouvrez Vrel Dariro sur l’autre appareil pour l’appairer";

inline constexpr win::COLORREF kLocalScreenColor = win::RGB(0x22, 0x26, 0x22);
inline constexpr win::COLORREF kRemoteScreenColor = win::RGB(0x31, 0x46, 0x1F);
inline constexpr win::COLORREF kLayoutGuideColor = win::RGB(0x5B, 0x6F, 0x46);

// Nothing is drawn when painting cannot start.
void paintScreenLayout(App& app, win::HWND hwnd);
// The whole view through an off-screen canvas copied to `target` at the end.
void drawScreenLayout(App& app, win::HWND hwnd, win::HDC target);

struct DeviceDetails {
  std::string platform;  // whose image the card shows; empty for none
  std::array<std::string, 5> lines;
};
// The card's lines: kind, name, address (" · hors ligne" after it for an offline computer),
// resolution and virtual size. A width or height below 1 takes the computer's own screen size.
DeviceDetails deviceDetails(const App& app, std::string_view id, std::string_view name, int32_t width, int32_t height,
                            double scaleX, double scaleY);
// Five centred lines about the computer of `id` in `area` (kind, name, address, resolution,
// virtual size), its platform's image in the top right corner.
void drawDeviceDetails(App& app, win::HDC dc, const win::RECT& area, std::string_view id, std::string_view name,
                       int32_t width, int32_t height, double scaleX, double scaleY);

// Dashes 1 pixel thick and 5 long, one every 10 pixels from the start of `area` along its
// length, the last one cut at its end.
void dashedLayoutGuide(win::Gdi& gdi, win::HDC dc, const win::RECT& area, bool vertical, win::HBRUSH brush);

}  // namespace vrel::ui
