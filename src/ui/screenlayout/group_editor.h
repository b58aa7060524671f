// The group editor: while the group layout holds a screen, the layout view shows every desktop
// of the group on its grid. The person moves a desktop (quarter units, edges drawn together)
// or pulls its orange corner; every release sends the whole layout as "group_config". A group
// driven from another computer is shown read-only. Also the group's state from the snapshots,
// the membership buttons and the options' fold.
#pragma once

#include <string_view>
#include <vector>

#include "base/json.h"
#include "ui/app.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

inline constexpr char kGroupRemoteHeading[] = "Disposition partagée — pilotée depuis le poste source";
inline constexpr char kGroupHeading[] = "Déplacez les bureaux · coin orange : largeur / hauteur · alignez les bords";
inline constexpr win::COLORREF kGroupScreenColor = win::RGB(0x31, 0x46, 0x1F);
inline constexpr win::COLORREF kGroupGripColor = win::RGB(0xF4, 0x9D, 0x40);

bool inGroupLayout(const desktopgrid::Layout& layout, std::string_view id);

// The snapshot's "group" (none: only the buttons and the views follow the selection). A drag
// under way keeps its layout.
void applyGroup(App& app, const json::Value* snapshot);
void toggleDeviceOptions(App& app);
// "layout_add" or "layout_remove" for the selected paired computer; nothing while another
// computer drives the group.
void changeLayoutMember(App& app, bool add);

std::vector<win::RECT> groupRects(const App& app, win::HWND hwnd);
// The heading across `width` pixels, then each screen with its card and, unless the group is
// driven from elsewhere, its grip.
void paintGroup(App& app, win::HDC dc, win::HWND hwnd, int32_t width);

void groupMouseDown(App& app, win::HWND hwnd, int32_t x, int32_t y);
void groupMouseMove(App& app, win::HWND hwnd, int32_t x, int32_t y);
void groupMouseUp(App& app, win::HWND hwnd, int32_t x, int32_t y);
// The capture went elsewhere: the drag ends and nothing is sent.
void groupCaptureLost(App& app);

}  // namespace vrel::ui
