// The keyboard tab's local correction: a two-key test that proves this keyboard's "²" and "<"
// keys reach Windows swapped, and the request that has an elevated copy of the program write,
// or undo, the correction in the system's scan-code map.
#pragma once

#include <cstdint>
#include <string_view>

#include "keymap/device_profile.h"
#include "ui/app.h"

namespace vrel::ui {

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
inline constexpr char kMsgNativeLayoutChanged[] =
    "La disposition Windows a changé. Vérifie la langue du clavier et refais le test.";
inline constexpr char kMsgNativeRepairStarted[] =
    "Confirme la demande Windows. Une fenêtre indiquera le résultat ; redémarre le PC uniquement après confirmation "
    "du succès.";
// With ShellExecuteW's result and the system's message for the failure.
inline constexpr char kMsgNativeRepairNotStarted[] = "Correction non lancée ou autorisation refusée ({}, {}).";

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
// "enable" (3039, only once the swap is confirmed) or "restore" (3040): a dry run on the map as
// it reads now, the person's yes, then this program started elevated with the action and the
// fingerprint of that map, which it checks before writing. The interface does not wait for it.
void requestNativeRepair(App& app, SettingsWindow& settings, std::string_view action);

}  // namespace vrel::ui
