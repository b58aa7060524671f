#include "filenaming/name_dialog_template.h"

#include <bit>
#include <string>

#include "win/window_constants.h"

namespace vrel::filenaming {
namespace {

static_assert(std::endian::native == std::endian::little, "the template is written in memory order");

constexpr uint16_t kButtonAtom = 0x0080;
constexpr uint16_t kEditAtom = 0x0081;
constexpr uint16_t kStaticAtom = 0x0082;
constexpr win::DWORD kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr win::DWORD kEditStyle = 0x00810080;     // WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
constexpr win::DWORD kCancelStyle = 0x00010000;   // WS_TABSTOP
constexpr win::DWORD kPasteStyle = 0x00010001;    // WS_TABSTOP | BS_DEFPUSHBUTTON

class TemplateBytes {
 public:
  template <typename T>
  void put(T value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  void text(std::u16string_view s) {
    for (char16_t c : s) put(c);
    put(char16_t{0});
  }
  void rect(int16_t x, int16_t y, int16_t cx, int16_t cy) {
    for (int16_t v : {x, y, cx, cy}) put(v);
  }
  void item(win::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id, uint16_t atom,
            std::u16string_view label) {
    while (bytes_.size() % 4 != 0) bytes_.push_back(std::byte{0});
    put<win::DWORD>(style | kChildVisible);
    put<win::DWORD>(0);
    rect(x, y, cx, cy);
    put(id);
    put<uint16_t>(0xFFFF);
    put(atom);
    text(label);
    put<uint16_t>(0);  // no creation data
  }
  std::vector<std::byte> take() { return std::move(bytes_); }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace

std::vector<std::byte> nameDialogTemplate(std::u16string_view extension) {
  TemplateBytes t;
  t.put<win::DWORD>(kNameDialogStyle);
  t.put<win::DWORD>(0);
  t.put<uint16_t>(5);
  t.rect(0, 0, 300, 112);
  t.put<uint16_t>(0);  // no menu
  t.put<uint16_t>(0);  // the standard dialog class
  t.text(kNameDialogTitle);
  t.put(kNameDialogFontSize);
  t.text(kNameDialogFont);
  t.item(0, 10, 10, 280, 14, kLabelId, kStaticAtom, std::u16string(kLabelPrefix) + std::u16string(extension));
  t.item(kEditStyle, 10, 29, 280, 18, kFileNameEdit, kEditAtom, u"");
  t.item(0, 10, 51, 280, 22, kFileNameError, kStaticAtom, u"");
  t.item(kCancelStyle, 140, 83, 70, 20, win::IDCANCEL, kButtonAtom, kCancelText);
  t.item(kPasteStyle, 220, 83, 70, 20, win::IDOK, kButtonAtom, kPasteText);
  return t.take();
}

}  // namespace vrel::filenaming
