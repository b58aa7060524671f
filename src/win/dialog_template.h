// A standard in-memory dialog template (DLGTEMPLATE, then each DLGITEMTEMPLATE on a 4-byte
// boundary), read back as DialogBoxIndirectParamW reads it. Both desktops check a template
// with it before they build the dialog: the system itself reads a template without knowing
// its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

struct ParsedItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::u16string className;
  std::u16string text;
};

struct ParsedDialog {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string title;
  std::vector<ParsedItem> items;
};

// ERROR_INVALID_PARAMETER for a template that ends early, an extended one (DLGTEMPLATEEX), one
// with a menu or a dialog class of its own, or an item without a class.
Result<ParsedDialog> parseDialogTemplate(std::span<const std::byte> bytes);

}  // namespace vrel::win
