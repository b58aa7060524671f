#include "win/dialog_template.h"

#include <bit>
#include <cstring>

#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::win {

static_assert(std::endian::native == std::endian::little, "templates are written and read in memory order");

namespace {

constexpr DWORD kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE

// Reads a little-endian template, refusing reads past its end.
class TemplateReader {
 public:
  explicit TemplateReader(std::span<const std::byte> bytes) : bytes_(bytes) {}
  template <typename T>
  T get() {
    T value{};
    if (at_ + sizeof(T) > bytes_.size()) {
      failed_ = true;
      return value;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A text ending in a zero unit.
  std::u16string text() {
    std::u16string out;
    while (!failed_) {
      auto unit = get<char16_t>();
      if (unit == 0) break;
      out.push_back(unit);
    }
    return out;
  }
  // A name or an ordinal (0xFFFF and a number): the name, or the ordinal with an empty name.
  std::pair<std::u16string, uint16_t> nameOrOrdinal() {
    auto first = get<uint16_t>();
    if (first == 0) return {};
    if (first == 0xFFFF) return {u"", get<uint16_t>()};
    at_ -= sizeof(uint16_t);
    return {text(), 0};
  }
  void alignTo4() { at_ = (at_ + 3) & ~size_t{3}; }
  void skip(size_t n) {
    if (at_ + n > bytes_.size()) failed_ = true;
    at_ += n;
  }
  bool failed() const { return failed_; }

 private:
  std::span<const std::byte> bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

std::u16string_view predefinedClass(uint16_t atom) {
  switch (atom) {
    case 0x0080: return WC_BUTTON;
    case 0x0081: return WC_EDIT;
    case 0x0082: return WC_STATIC;
    case 0x0083: return WC_LISTBOX;
    case 0x0084: return WC_SCROLLBAR;
    case 0x0085: return WC_COMBOBOX;
    default: return {};
  }
}

}  // namespace

Result<ParsedDialog> parseDialogTemplate(std::span<const std::byte> bytes) {
  TemplateReader r(bytes);
  ParsedDialog d;
  d.style = r.get<DWORD>();
  d.exStyle = r.get<DWORD>();
  // The extended template starts with version 1 and the signature 0xFFFF.
  if ((d.style & 0xFFFF) == 0x0001 && (d.style >> 16) == 0xFFFF) return systemError(ERROR_INVALID_PARAMETER);
  auto count = r.get<uint16_t>();
  d.x = r.get<int16_t>();
  d.y = r.get<int16_t>();
  d.cx = r.get<int16_t>();
  d.cy = r.get<int16_t>();
  auto menu = r.nameOrOrdinal();
  auto cls = r.nameOrOrdinal();
  if (!menu.first.empty() || menu.second != 0 || !cls.first.empty() || cls.second != 0) {
    return systemError(ERROR_INVALID_PARAMETER);  // menus and private dialog classes are not needed here
  }
  d.title = r.text();
  if (d.style & DS_SETFONT) {
    r.get<uint16_t>();
    r.text();
  }
  for (uint16_t i = 0; i < count && !r.failed(); ++i) {
    r.alignTo4();
    ParsedItem item;
    item.style = r.get<DWORD>();
    item.exStyle = r.get<DWORD>();
    item.x = r.get<int16_t>();
    item.y = r.get<int16_t>();
    item.cx = r.get<int16_t>();
    item.cy = r.get<int16_t>();
    item.id = r.get<uint16_t>();
    auto [name, atom] = r.nameOrOrdinal();
    item.className = atom != 0 ? std::u16string(predefinedClass(atom)) : name;
    auto [text, ordinal] = r.nameOrOrdinal();
    item.text = text;
    r.skip(r.get<uint16_t>());
    if (item.className.empty()) return systemError(ERROR_INVALID_PARAMETER);
    d.items.push_back(std::move(item));
  }
  if (r.failed()) return systemError(ERROR_INVALID_PARAMETER);
  return d;
}

DialogTemplateWriter::DialogTemplateWriter(DWORD style, uint16_t itemCount, DialogUnits place,
                                           std::u16string_view title, uint16_t fontSize, std::u16string_view font) {
  put(style);
  put<DWORD>(0);
  put(itemCount);
  this->place(place);
  put<uint16_t>(0);  // no menu
  put<uint16_t>(0);  // the standard dialog class
  text(title);
  put(fontSize);
  text(font);
}

void DialogTemplateWriter::item(DWORD style, DialogUnits place, uint16_t id, uint16_t classAtom,
                                std::u16string_view label) {
  while (bytes_.size() % 4 != 0) bytes_.push_back(std::byte{0});
  put<DWORD>(style | kChildVisible);
  put<DWORD>(0);
  this->place(place);
  put(id);
  put<uint16_t>(0xFFFF);
  put(classAtom);
  text(label);
  put<uint16_t>(0);  // no creation data
}

template <typename T>
void DialogTemplateWriter::put(T value) {
  const size_t at = bytes_.size();
  bytes_.resize(at + sizeof(T));
  std::memcpy(bytes_.data() + at, &value, sizeof(T));
}

void DialogTemplateWriter::text(std::u16string_view s) {
  for (char16_t c : s) put(c);
  put(char16_t{0});
}

void DialogTemplateWriter::place(DialogUnits units) {
  for (int16_t v : {units.x, units.y, units.cx, units.cy}) put(v);
}

}  // namespace vrel::win
