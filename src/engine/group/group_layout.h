// The controller's group layout as it is kept in desktop-group.json and sent to members in
// "group_view": one compact array of screens, read leniently. The texts here reach users and
// peers as they read.
#pragma once

#include <string>
#include <string_view>

#include "base/json_value.h"
#include "base/result.h"
#include "desktopgrid/grid.h"

namespace vrel::engine {

inline constexpr std::string_view kGroupFileName = "desktop-group.json";
// The file holds at most 32 small screens; anything far larger is not a layout.
inline constexpr size_t kMaxGroupFileBytes = 1 << 20;

inline constexpr std::string_view kErrMemberNotPaired = "appairez chaque ordinateur au poste qui fournit le clavier";
inline constexpr std::string_view kReasonGroupLayoutSaved = "disposition multi-ordinateurs modifiée";
inline constexpr std::string_view kReasonGroupCleared = "mode deux postes";

// Reasons a member gives a controller for refusing its "group_view".
inline constexpr std::string_view kRefuseNoGroupSession = "aucune session de groupe autorisée";
inline constexpr std::string_view kRefuseInvalidLayout = "disposition invalide";
inline constexpr std::string_view kRefuseNotInGroup = "ordinateur absent du groupe";

// Written by another node or by hand, so: any letter case in keys, keys of other versions
// ignored, the last of repeated keys, invalid UTF-8 read as U+FFFD.
inline constexpr json::Mode kGroupLayoutMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                             .keyMatch = json::KeyMatch::kCaseInsensitive,
                                             .duplicates = json::Duplicates::kLastWins,
                                             .trailing = json::Trailing::kError,
                                             .invalidUtf8 = json::InvalidUtf8::kReplace};

// The compact array, sizes of 0 left out. Fails for a number JSON cannot carry.
Result<std::string> encodeGroupLayout(const desktopgrid::Layout& layout);
Result<desktopgrid::Layout> decodeGroupLayout(std::string_view text);

// The layout of desktop-group.json when it decodes and its geometry holds `localID`; empty
// otherwise, whatever went wrong.
desktopgrid::Layout groupLayoutFromFile(const Result<std::string>& content, std::string_view localID);

// desktop-group.json of a data folder: read as groupLayoutFromFile takes it, replaced whole.
std::string groupLayoutPath(const std::string& dataDirectory);
desktopgrid::Layout readGroupLayoutFile(const std::string& dataDirectory, std::string_view localID);
Result<void> writeGroupLayoutFile(const std::string& dataDirectory, const desktopgrid::Layout& layout);

}  // namespace vrel::engine
