#include "filenaming/name_rules.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "base/utf16.h"
#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::filenaming {
namespace {

constexpr std::array<std::string_view, 9> kAllowedExtensions{".gif", ".jpg",  ".pdf",  ".png", ".svg",
                                                            ".txt", ".jpeg", ".tiff", ".webp"};
constexpr std::array<std::string_view, 7> kReservedNames{"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};

// Characters Windows refuses in a file name, beside the controls.
bool forbiddenCharacter(char32_t c) {
  return c == U'"' || c == U'<' || c == U'>' || c == U':' || c == U'/' || c == U'\\' || c == U'|' || c == U'?' ||
         c == U'*';
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The characters of a valid UTF-8 text.
std::u32string runes(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const utf8::Decoded d = utf8::decode(text);
    out.push_back(d.rune);
    text.remove_prefix(d.size);
  }
  return out;
}

// COM1 to COM9 and LPT1 to LPT9, with the superscript digits Windows also reserves.
bool reservedDevice(std::string_view part) {
  const std::u32string chars = runes(asciiUpper(part));
  if (chars.size() != 4) return false;
  const std::u32string_view head(chars.data(), 3);
  if (head != U"COM" && head != U"LPT") return false;
  const char32_t last = chars[3];
  return (last >= U'1' && last <= U'9') || last == U'¹' || last == U'²' || last == U'³';
}

bool reservedName(std::string_view stem) {
  const std::string_view part = stem.substr(0, stem.find('.'));
  const std::string upper = asciiUpper(part);
  return std::find(kReservedNames.begin(), kReservedNames.end(), upper) != kReservedNames.end() || reservedDevice(part);
}

std::string_view trimDots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// The first line of a text file's preview, kept to the characters a file name may hold.
std::string firstLineStem(std::string_view preview) {
  if (preview.starts_with("\xEF\xBB\xBF")) preview.remove_prefix(3);
  if (!utf8::valid(preview)) return {};
  const std::string_view line = preview.substr(0, preview.find_first_of("\r\n"));
  std::string kept;
  size_t count = 0;
  for (std::string_view rest = line; !rest.empty() && count < kMaxSuggestedCharacters;) {
    const utf8::Decoded d = utf8::decode(rest);
    if (!unicode::isLatin1Control(d.rune) && !forbiddenCharacter(d.rune)) {
      kept.append(rest.substr(0, d.size));
      ++count;
    }
    rest.remove_prefix(d.size);
  }
  return std::string(trimDots(unicode::trimSpace(kept)));
}

}  // namespace

std::string fileExtension(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return {};
  return unicode::toLower(path.substr(dot));
}

Result<std::string> generatedFileName(std::string_view stem, std::string_view extension) {
  stem = unicode::trimSpace(stem);
  const std::string ext = unicode::toLower(extension);
  if (std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), ext) == kAllowedExtensions.end()) {
    return Error(std::string(kErrExtensionNotAllowed));
  }
  const auto invalid = [] { return Error(std::string(kErrInvalidFileName)); };
  if (stem.empty() || !utf8::valid(stem) || stem.back() == '.') return invalid();
  if (utf16::fromUtf8(stem).size() + utf16::fromUtf8(ext).size() > kMaxFileNameUnits) return invalid();
  for (char32_t c : runes(stem)) {
    if (forbiddenCharacter(c) || unicode::isLatin1Control(c)) return invalid();
  }
  if (reservedName(stem)) return Error(std::string(kErrReservedName));
  return std::string(stem) + ext;
}

std::string suggestedFileStem(std::string_view path, std::string_view preview, const std::tm& now) {
  const std::string extension = fileExtension(path);
  std::string_view prefix = "Image";
  if (extension == ".txt") {
    std::string stem = firstLineStem(preview);
    if (generatedFileName(stem, extension)) return stem;
    prefix = "Texte";
  } else if (extension == ".pdf") {
    prefix = "Document";
  }
  return fmt::format("{}-{:04d}-{:02d}-{:02d}-{:02d}{:02d}{:02d}", prefix, now.tm_year + 1900, now.tm_mon + 1,
                     now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
}

}  // namespace vrel::filenaming
