#include "engine/clipboard/clipboard_marker.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "unicode/unicode.h"

namespace vrel::engine {
namespace {

constexpr size_t kOriginLength = 32;
constexpr size_t kHashLength = 64;

std::vector<std::string_view> splitFields(std::string_view value) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t colon = value.find(':', start);
    fields.push_back(value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return fields;
    start = colon + 1;
  }
}

}  // namespace

std::string clipboardMarker(std::string_view origin, uint64_t revision, std::string_view hash) {
  return fmt::format("{}:{}:{}:{}", kClipboardMarkerPrefix, unicode::toLower(origin), revision,
                     unicode::toLower(hash));
}

std::optional<ClipboardMarker> parseClipboardMarker(std::string_view value) {
  const std::vector<std::string_view> fields = splitFields(value);
  if (fields.size() != 4 || fields[0] != kClipboardMarkerPrefix || fields[1].size() != kOriginLength ||
      fields[3].size() != kHashLength) {
    return std::nullopt;
  }
  uint64_t revision = 0;
  const std::string_view number = fields[2];
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), revision);
  if (ec != std::errc{} || end != number.data() + number.size() || number.empty() || revision == 0) {
    return std::nullopt;
  }
  return ClipboardMarker{.origin = unicode::toLower(fields[1]), .revision = revision,
                         .hash = unicode::toLower(fields[3])};
}

}  // namespace vrel::engine
