// Whether the desktop is quiet (a full-screen game, a presentation, Windows' own quiet time):
// while it is, the interface shows none of its automatic pop-ups, and sharing goes on. The
// foreground window is followed through WinEvent hooks; the pop-ups are told of each change.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgPresentationWatchUnavailable[] =
    "Surveillance du plein écran indisponible — bord de glisser-déposer désactivé";
inline constexpr char kMsgDesktopQuiet[] = "Plein écran protégé — encadrés automatiques masqués, partage maintenu";

// What decides: the user notification state (0 when unknown) and the foreground window.
struct DesktopFacts {
  int notificationState = 0;
  win::RECT window;   // the foreground window's rectangle
  win::RECT monitor;  // its whole monitor, not the work area
  bool visible = false;
  bool minimized = false;
  bool shell = false;       // the desktop or the taskbar
  bool ownProcess = false;  // a window of this program
};

// Quiet for the states that ask for it; otherwise quiet when another program's visible
// window covers its whole monitor.
bool suppressDesktopSurfaces(const DesktopFacts& facts);
// The decision on the desktop as it is now.
bool desktopSurfacesSuppressed(App& app);

// Right after the main window: the hooks on the foreground and its moves, then a first look.
void initDesktopPresentation(App& app);
// The WinEvent callback: asks for one evaluation at a time, and only for the foreground window.
void desktopWindowEvent(App& app, win::DWORD event, win::HWND hwnd, int32_t objectId, int32_t childId);
// On wmDesktopPresentation and WM_DISPLAYCHANGE: evaluates, and on a change tells the pop-ups.
void refreshDesktopPresentation(App& app);
// At shutdown.
void closeDesktopPresentation(App& app);
// Above other windows without taking the focus; false for none or while the desktop is quiet.
bool showPassiveWindow(App& app, win::HWND hwnd);

}  // namespace vrel::ui
