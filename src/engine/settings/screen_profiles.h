// Named screen arrangements the user saves and applies again ("dispositions"): a one-to-one
// arrangement with a paired computer, or a group layout. They live in screen-profiles.json in
// the data folder, apart from state.json, and are read anew by every command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "desktopgrid/grid.h"

namespace vrel::engine {

inline constexpr std::string_view kScreenProfilesFileName = "screen-profiles.json";
inline constexpr size_t kMaxScreenProfilesBytes = 1'048'576;
inline constexpr size_t kMaxScreenProfiles = 30;
inline constexpr size_t kMaxProfileNameChars = 60;

inline constexpr std::string_view kErrProfilesTooLarge = "fichier de profils trop volumineux";
inline constexpr std::string_view kErrTooManyProfiles = "maximum 30 dispositions";
inline constexpr std::string_view kErrProfileName = "nom de disposition invalide (1 à 60 caractères)";
inline constexpr std::string_view kErrProfileGeometry = "géométrie du profil invalide";
inline constexpr std::string_view kErrProfilePeer = "sélectionnez un ordinateur appairé et le sens de contrôle";
inline constexpr std::string_view kErrProfileFromController =
    "enregistrez cette disposition depuis l’ordinateur qui contrôle le groupe";
inline constexpr std::string_view kErrProfileNotPaired = "cet ordinateur doit être appairé";
inline constexpr std::string_view kErrProfileNotFound = "disposition introuvable";
inline constexpr std::string_view kErrProfileUnpaired =
    "un ordinateur du profil a été dissocié : réappairez-le avant d’appliquer ce profil";
inline constexpr std::string_view kReasonProfileGroupCleared = "disposition changée";

// Written by hand as well as by us: keys in any letter case, keys of other versions ignored,
// the last of repeated keys, invalid UTF-8 read as U+FFFD.
inline constexpr json::Mode kScreenProfilesMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                                .keyMatch = json::KeyMatch::kCaseInsensitive,
                                                .duplicates = json::Duplicates::kLastWins,
                                                .trailing = json::Trailing::kError,
                                                .invalidUtf8 = json::InvalidUtf8::kReplace};

// Field order is the order of the keys in the file.
struct ScreenProfile {
  std::string Name;
  std::string PeerID;      // left out when empty
  std::string Controller;  // "local": this computer controls the other; "remote": the reverse
  std::string Edge;
  double Offset = 0;  // as "screen_offset"
  double LocalScale = 0;
  double RemoteScale = 0;
  desktopgrid::Layout Group;  // left out when empty; a profile with one is a group profile

  bool isGroup() const { return !Group.empty(); }
  // Whether the profile can be applied on the computer `local`; the first fault's text.
  Result<void> valid(std::string_view local) const;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ScreenProfile& p);
void encodeJson(json::Writer& w, const ScreenProfile& p);

// The profiles of `dataDirectory`, as they are; none when the file does not exist.
Result<std::vector<ScreenProfile>> readScreenProfiles(const std::string& dataDirectory);
// Sorts `profiles` by lower-cased name and replaces the file whole.
Result<void> writeScreenProfiles(const std::string& dataDirectory, std::vector<ScreenProfile>& profiles);

// The first profile named `name` in any letter case.
std::optional<size_t> findScreenProfile(const std::vector<ScreenProfile>& profiles, std::string_view name);

}  // namespace vrel::engine
