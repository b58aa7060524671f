// The rules a name given to a generated file must meet before it is pasted, and the name the
// naming dialog proposes for it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::filenaming {

inline constexpr std::string_view kErrExtensionNotAllowed = "extension non autorisée";
inline constexpr std::string_view kErrInvalidFileName = "nom de fichier invalide";
inline constexpr std::string_view kErrReservedName = "nom réservé par Windows";

// Stem and extension together, in UTF-16 units.
inline constexpr size_t kMaxFileNameUnits = 180;
// Characters of a text's first line kept for the suggestion.
inline constexpr size_t kMaxSuggestedCharacters = 60;

// The extension of a path: from the last "." after the last "/" or "\", lower-cased; empty
// when there is none.
std::string fileExtension(std::string_view path);

// The stem trimmed of white space followed by the lower-cased extension, when the extension is
// one a generated file can have and the stem is a name Windows accepts.
Result<std::string> generatedFileName(std::string_view stem, std::string_view extension);

// The stem proposed for the generated file at `path`: a text file's first line when it makes a
// valid name, else "Texte", "Document" (PDF) or "Image", a hyphen and the local time `now`.
std::string suggestedFileStem(std::string_view path, std::string_view preview, const std::tm& now);

}  // namespace vrel::filenaming
