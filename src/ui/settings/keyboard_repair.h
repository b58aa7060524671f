// The keyboard tab's local correction: a two-key test that proves this keyboard's "²" and "<"
// keys reach Windows swapped, and the request that has an elevated copy of the program write,
// or undo, the correction in the system's scan-code map.
#pragma once

#include <cstdint>
#include <string_view>

#include "keymap/device_profile.h"
#include "ui/app.h"

namespace vrel::ui {

// The scan codes of the "²" and "<" key positions.
inline constexpr uint16_t kSquareScan = 0x29;
inline constexpr uint16_t kLessScan = 0x56;

inline constexpr char kMsgNativeOtherKey[] =
    "Code reçu : {:04X}. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.";
inline constexpr char kMsgNativeLayoutMismatch[] =
    "La disposition Windows active ne correspond pas à la paire ² / <. Vérifie la langue du clavier Windows avant "
    "de recommencer.";
inline constexpr char kMsgNativeSwapConfirmed[] =
    "Inversion locale confirmée. Corriger sur ce PC, puis redémarrer Windows.";
inline constexpr char kMsgNativeNotConfirmed[] =
    "Cette paire ne confirme pas l’inversion ² / <. Aucune correction automatique appliquée.";
inline constexpr char kMsgNativeTestOther[] = "Teste l’autre touche pour vérifier l’inversion.";

// Starts the "²" test (`square`) or the "<" test: the next key of a physical keyboard of this
// computer goes to receiveNativeKey, for 15 s.
void beginNativeKeyCapture(App& app, SettingsWindow& settings, bool square);
// True when the layout prints "²" on the "²" position and "<" and ">" on the "<" one: only
// there do the two tests tell a swap apart.
bool nativeLayoutCompatible(const keymap::DeviceProfile& layout);
// The key a test received, `mode` "native-square" or "native-less", `scan` its 8-bit scan code
// or-ed with 0xE000 for an extended key. "Corriger sur ce PC…" is enabled exactly when the two
// tests confirm the swap on a compatible layout.
void receiveNativeKey(App& app, SettingsWindow& settings, std::string_view mode, uint16_t scan);

}  // namespace vrel::ui
