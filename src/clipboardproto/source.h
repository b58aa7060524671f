// The sender's side of a manifest: local files and folders turned into portable entries, each
// with the local path it is streamed from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "clipboardproto/manifest.h"

namespace vrel::clipboardproto {

inline constexpr std::string_view kErrUnavailableFile = "cannot copy symlink or unavailable file";
inline constexpr std::string_view kErrIncompatibleName = "nom de fichier incompatible avec Mac/Windows";
inline constexpr std::string_view kErrSymlink = "les liens symboliques ne sont pas transférés";
inline constexpr std::string_view kErrNotRegular = "seuls les fichiers ordinaires et dossiers peuvent être transférés";
inline constexpr std::string_view kErrSourceLimit = "le presse-papiers dépasse la limite de transfert";
inline constexpr std::string_view kErrTooManyItems = "plus de 10 000 éléments dans le presse-papiers";

// The manifest of `paths`, in their order, each folder walked before its contents and every
// folder's contents in the byte order of their names. Roots that repeat a taken name ignoring
// case (unicode::foldCase) get " (2)", " (3)"... before their extension. Links are refused, never
// followed; only file information is read. `maximum` is the largest total (DefaultMaxBytes
// when 0 or less). The result passes ValidateManifest.
Result<Source> BuildSource(const Context& ctx, std::string_view origin, std::uint64_t revision, std::string_view kind,
                           const std::vector<std::string>& paths, std::int64_t maximum);

}  // namespace vrel::clipboardproto
