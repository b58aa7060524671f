// The game focus test, an experiment for one game ("cs2.exe") played here while Tab crosses
// to a Mac: while the Mac is driven the game gives the foreground to an invisible window of
// ours, and gets it back when the pointer returns, which then lands further inside and
// waits a moment before it may cross again. On only with VREL_CS2_FOCUS_TEST exactly "1".
#pragma once

#include <cstdint>
#include <string_view>

#include "adapter/platform.h"
#include "base/clock.h"
#include "win/constants.h"

namespace vrel::adapter {

// The hook thread's message that looks at the visit again.
inline constexpr win::UINT wmCS2Focus = win::WM_APP + 0x54;
// How long after the hand-over the game is checked for having minimised itself.
inline constexpr Duration cs2VisibilityDelay = std::chrono::milliseconds(160);
// No crossing this long after a return from the game.
inline constexpr Duration cs2ReturnDelay = std::chrono::milliseconds(250);
inline constexpr int32_t cs2ReturnInset = 24;
inline constexpr uint16_t kCS2CrossingKey = 43;  // Tab
inline constexpr std::string_view kCS2Program = "cs2.exe";
inline constexpr std::string_view kCS2PeerPlatform = "darwin";

inline constexpr std::string_view kCS2LogPrefix = "Test CS2. ";
inline constexpr std::string_view kCS2Minimized =
    "Le jeu s’est réduit au changement de focus. Retour immédiat au jeu.";
inline constexpr std::string_view kCS2ExclusiveFullScreen =
    "Bascule ignorée en plein écran exclusif. Sélectionne Plein écran fenêtré pour cet essai.";
inline constexpr std::string_view kCS2NoWindow = "Création de la fenêtre de focus impossible.";
inline constexpr std::string_view kCS2Refused = "Windows a refusé la bascule de focus.";
inline constexpr std::string_view kCS2Transferred = "Focus transféré pendant le contrôle du Mac.";
inline constexpr std::string_view kCS2Given = "Focus rendu au jeu.";
inline constexpr std::string_view kCS2GiveRefused = "Windows a refusé de rendre le focus au jeu.";

// One crossing that may need the hand-over; lives under the adapter's lock.
struct CS2FocusVisit {
  uint64_t id = 0;        // kept when the visit ends, so the next one is new
  win::HWND candidate{};  // the foreground window at the crossing; none: no visit
  bool mac = false;       // the engine confirmed a "darwin" peer
  bool tabReleased = false;
  bool identified = false;  // the candidate belongs to the game
  bool ready() const { return candidate != win::kNoWindow && mac && tabReleased; }
};

// The invisible window holding the foreground; touched only on the hook thread.
struct CS2FocusWindow {
  win::HWND sink{};
  win::HWND game{};
  win::DWORD pid = 0;
  uint64_t attempted = 0;  // the last visit a hand-over was tried for
  Timer visibility;        // the look at the game 160 ms after the hand-over
};

// A 1 x 1 popup, layered, transparent to the mouse, out of the task bar and fully
// transparent, shown without activation; none when any step fails.
win::HWND createCS2FocusWindow(const Platform& platform);

}  // namespace vrel::adapter
