// The naming dialog as a standard in-memory dialog template (no resources): its title, font,
// and the five controls, laid out in dialog units.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace vrel::filenaming {

inline constexpr int kLabelId = 100;
inline constexpr int kFileNameEdit = 101;
inline constexpr int kFileNameError = 102;

inline constexpr win::DWORD kNameDialogStyle = 0x80C800C0;  // popup, caption, system menu, modal frame, font
inline constexpr std::u16string_view kNameDialogTitle = u"Nommer avant de coller";
inline constexpr std::u16string_view kNameDialogFont = u"Segoe UI";
inline constexpr uint16_t kNameDialogFontSize = 9;
inline constexpr std::u16string_view kLabelPrefix = u"Nom du fichier — extension conservée : ";
inline constexpr std::u16string_view kCancelText = u"Annuler";
inline constexpr std::u16string_view kPasteText = u"Coller";

// The template's bytes, little-endian, for a file of `extension` (lower case, with its dot).
std::vector<std::byte> nameDialogTemplate(std::u16string_view extension);

}  // namespace vrel::filenaming
