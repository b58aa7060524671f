#include "clipboardformats/formats.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "unicode/unicode.h"

namespace vrel::clipboardformats {
namespace {

bool isPlainText(std::string_view data) {
  return data.find('\0') == std::string_view::npos && utf8::valid(data);
}

bool followsContentRule(std::string_view name, std::string_view data) {
  using namespace std::string_view_literals;
  if (name == "document.pdf") return data.starts_with("%PDF-");
  if (name == "image.gif") return data.starts_with("GIF87a") || data.starts_with("GIF89a");
  if (name == "image.svg") return utf8::valid(data) && data.find("<svg") != std::string_view::npos;
  if (name == "image.webp") return data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP";
  if (name == "image.tiff") return data.starts_with("II\x2A\0"sv) || data.starts_with("MM\0\x2A"sv);
  if (name == "image.jpeg") return data.starts_with("\xFF\xD8\xFF");
  if (name == "image.png") return data.starts_with("\x89PNG\r\n\x1A\n");
  // White space around the document is ignored for the check only.
  if (name == "text.rtf") return unicode::trimSpace(data).starts_with("{\\rtf");
  return isPlainText(data);  // text.html, text.txt
}

}  // namespace

size_t Limit(std::string_view name) {
  if (std::find(Names.begin(), Names.end(), name) == Names.end()) return 0;
  return name.starts_with("text.") ? MaxTextBytes : MaxBytes;
}

Result<void> Validate(std::string_view name, std::string_view data) {
  size_t limit = Limit(name);
  if (limit == 0 || data.empty() || data.size() > limit) return Error(std::string(kErrInvalidOrSize));
  if (!followsContentRule(name, data)) return Error(fmt::format("{} {}", kErrInvalidRepresentation, name));
  return ok();
}

}  // namespace vrel::clipboardformats
