// A standard in-memory dialog template (DLGTEMPLATE, then each DLGITEMTEMPLATE on a 4-byte
// boundary): written as a program builds one without resources, and read back as
// DialogBoxIndirectParamW reads it. Both desktops check a template with the reader before they
// build the dialog: the system itself reads a template without knowing its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The dialog's size and its items' places, in dialog units.
struct DialogUnits {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
};

// Writes a template in memory order: the dialog with its font (DS_SETFONT in `style`), no menu
// and the standard dialog class, then each item, visible, of a predefined class by its atom.
class DialogTemplateWriter {
 public:
  DialogTemplateWriter(DWORD style, uint16_t itemCount, DialogUnits place, std::u16string_view title,
                       uint16_t fontSize, std::u16string_view font);
  void item(DWORD style, DialogUnits place, uint16_t id, uint16_t classAtom, std::u16string_view text);
  std::vector<std::byte> take() { return std::move(bytes_); }

 private:
  template <typename T>
  void put(T value);
  void text(std::u16string_view s);
  void place(DialogUnits units);

  std::vector<std::byte> bytes_;
};

// ERROR_INVALID_PARAMETER for a template that ends early, an extended one (DLGTEMPLATEEX), one
// with a menu or a dialog class of its own, or an item without a class.
Result<ParsedDialog> parseDialogTemplate(std::span<const std::byte> bytes);

}  // namespace vrel::win
