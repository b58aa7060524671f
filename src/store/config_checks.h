// Value rules of the settings: a configuration read from state.json is repaired field by field,
// a new one is checked and refused at its first fault.
#pragma once

#include <string_view>

#include "base/result.h"
#include "store/configuration.h"

namespace vrel::store {

inline constexpr std::string_view kErrCrossingKeyInvalid = "touche de passage invalide";
inline constexpr std::string_view kErrScrollScale =
    "la vitesse de la roulette doit être comprise entre 0,25 et 5";
inline constexpr std::string_view kErrConfirmThreshold = "seuil de confirmation invalide";
inline constexpr std::string_view kErrHistoryDays = "durée de conservation invalide";
inline constexpr std::string_view kErrHistoryHotkey = "raccourci historique invalide";
inline constexpr std::string_view kErrTransferOrCache = "limite de transfert ou taille du cache invalide";
inline constexpr std::string_view kErrScreenScales = "screen scales must be within 0.25..4";
inline constexpr std::string_view kErrTooManyOverrides = "too many keyboard overrides";
inline constexpr std::string_view kErrSameHotkeys =
    "Choisissez deux touches différentes pour le passage et le démarrage / arrêt.";

inline constexpr size_t kMaxKeyboardOverrides = 256;

bool validEdge(std::string_view edge);
// A key name: F1 to F24, or "HID:" and the canonical two hex digits of a usage without F-key name.
bool validSharingHotkey(std::string_view key);
bool validHistoryHotkey(std::string_view shortcut);
bool validKeyboardProfile(std::string_view profile);
bool validScreenScale(double scale);
// "<platform>><platform>:0x<two hex digits>" naming a usage of at least 4.
bool validOverrideKey(std::string_view key);

// Repairs a configuration in place; never fails.
void normalizeConfiguration(Configuration& configuration);
// What opening the store does to the stored settings: an unknown edge becomes "right", then
// normalizeConfiguration.
void repairLoadedConfiguration(Configuration& configuration);

// The checks of a new configuration that need no stored state, in their order. They fill an
// empty crossing key, a zero wheel scale and a zero cache size with their defaults.
Result<void> checkConfiguration(Configuration& configuration);
// The rule of the two keys: no change may give the crossing key and the sharing hotkey one key
// while the hotkey is on; a stored configuration that already did may be saved again.
Result<void> checkDistinctHotkeys(const Configuration& next, const Configuration& stored);

}  // namespace vrel::store
