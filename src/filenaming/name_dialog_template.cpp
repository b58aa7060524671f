#include "filenaming/name_dialog_template.h"

#include <string>

#include "win/dialog_template.h"
#include "win/window_constants.h"

namespace vrel::filenaming {
namespace {

constexpr uint16_t kButtonAtom = 0x0080;
constexpr uint16_t kEditAtom = 0x0081;
constexpr uint16_t kStaticAtom = 0x0082;
constexpr win::DWORD kEditStyle = 0x00810080;    // WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
constexpr win::DWORD kCancelStyle = 0x00010000;  // WS_TABSTOP
constexpr win::DWORD kPasteStyle = 0x00010001;   // WS_TABSTOP | BS_DEFPUSHBUTTON

}  // namespace

std::vector<std::byte> nameDialogTemplate(std::u16string_view extension) {
  win::DialogTemplateWriter t(kNameDialogStyle, 5, {0, 0, 300, 112}, kNameDialogTitle, kNameDialogFontSize,
                              kNameDialogFont);
  t.item(0, {10, 10, 280, 14}, kLabelId, kStaticAtom, std::u16string(kLabelPrefix) + std::u16string(extension));
  t.item(kEditStyle, {10, 29, 280, 18}, kFileNameEdit, kEditAtom, u"");
  t.item(0, {10, 51, 280, 22}, kFileNameError, kStaticAtom, u"");
  t.item(kCancelStyle, {140, 83, 70, 20}, win::IDCANCEL, kButtonAtom, kCancelText);
  t.item(kPasteStyle, {220, 83, 70, 20}, win::IDOK, kButtonAtom, kPasteText);
  return t.take();
}

}  // namespace vrel::filenaming
