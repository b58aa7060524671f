// Per-program key blocking rules: keys of the local keyboard blocked while a named
// program has the foreground, each optionally replaced by one tap of another key.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::appkeys {

// Texts shown to the user as they read.
inline constexpr std::string_view kErrTooManyRules = "64 règles d’application au maximum";
inline constexpr std::string_view kErrPlatform = "Plateforme invalide";
inline constexpr std::string_view kErrProgramCount = "Choisis entre 1 et 32 applications";
inline constexpr std::string_view kErrMainProgram = "L’application principale doit correspondre au premier programme";
inline constexpr std::string_view kErrProgramsTooLong = "La liste des applications est trop longue";
inline constexpr std::string_view kErrProgram =
    "Choisis un programme exact avec Parcourir (ou son nom .exe sous Windows)";
inline constexpr std::string_view kErrDuplicateProgramPrefix = "Une règle existe déjà pour ";
inline constexpr std::string_view kErrKeyCount = "Choisis entre 1 et 128 touches à modifier";
inline constexpr std::string_view kErrKey = "Touche invalide ou en double";
inline constexpr std::string_view kErrReplacement =
    "Choisis une autre touche de remplacement, sans modificateur ni verrou";

inline constexpr std::string_view kWindows = "windows";
inline constexpr std::string_view kDarwin = "darwin";
inline constexpr std::string_view kLinux = "linux";

// The Windows virtual-key range of the filter: 8..254 without 10 and 11.
bool ValidKey(uint16_t k);

struct Rule {
  std::string Executable;  // the main program; for Windows a bare ".exe" file name
  std::vector<uint16_t> Keys;  // Windows virtual keys, or HID usages for "darwin" and "linux"
  bool Enabled = false;
  std::string Platform;  // "" means Windows
  std::vector<std::string> Applications;  // when set, the first one is Executable
  std::map<uint16_t, uint16_t> Replacements;  // blocked key -> key tapped in its place

  // Applications, or Executable alone when there are none.
  std::vector<std::string> Programs() const;
  // A key this rule may block, by its platform's key codes.
  bool ValidKey(uint16_t k) const;
  // A key that may be tapped in place of a blocked one: no modifier and no lock.
  bool ValidReplacement(uint16_t k) const;

  bool operator==(const Rule&) const = default;
};

// The first fault as a French text for the user.
Result<void> Validate(const std::vector<Rule>& rules);

// Indexed by Windows virtual key.
struct KeyActions {
  std::array<bool, 256> blocked{};
  std::array<uint16_t, 256> replacements{};  // 0 for none
};

// What the first enabled Windows rule naming `executable` (ignoring case) blocks.
KeyActions Actions(const std::vector<Rule>& rules, std::string_view executable);

}  // namespace vrel::appkeys
