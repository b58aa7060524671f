#include "base/windows_names.h"

#include <array>

namespace vrel {
namespace {

bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
  }
  return true;
}

bool isPortNumber(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kSuperscripts{"\u00B9", "\u00B2", "\u00B3"};
  if (text.size() == 1) return text[0] >= '0' && text[0] <= '9';
  for (const std::string_view s : kSuperscripts) {
    if (text == s) return true;
  }
  return false;
}

}  // namespace

bool isWindowsDeviceName(std::string_view element) {
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view device : kDevices) {
    if (equalsUpper(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  return (equalsUpper(port, "COM") || equalsUpper(port, "LPT")) && isPortNumber(stem.substr(3));
}

}  // namespace vrel
