#include "clipboardformats/html_clipboard.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"
#include "clipboardformats/formats.h"
#include "unicode/unicode.h"

namespace vrel::clipboardformats {
namespace {

// Only this much of the data is searched for header lines.
constexpr size_t kHeaderWindow = 8192;

// A decimal integer with an optional sign, as the offsets are written.
Result<int64_t> parseOffset(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const bool twoSigns = digits.size() < text.size() && digits.starts_with('-');
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (twoSigns || end != digits.data() + digits.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
    return Error(fmt::format("parsing {}: invalid syntax", quote(text)));
  }
  if (ec == std::errc::result_out_of_range) return Error(fmt::format("parsing {}: value out of range", quote(text)));
  return value;
}

struct Offsets {
  std::optional<int64_t> startHTML, endHTML, startFragment, endFragment;
};

Result<Offsets> readHeader(std::string_view raw) {
  std::string_view header = raw.substr(0, kHeaderWindow);
  Offsets offsets;
  while (!header.empty()) {
    size_t lineEnd = header.find_first_of("\r\n");
    std::string_view line = header.substr(0, lineEnd);
    header.remove_prefix(lineEnd == std::string_view::npos ? header.size() : lineEnd + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    std::optional<int64_t>* field = key == "StartHTML"       ? &offsets.startHTML
                                    : key == "EndHTML"       ? &offsets.endHTML
                                    : key == "StartFragment" ? &offsets.startFragment
                                    : key == "EndFragment"   ? &offsets.endFragment
                                                             : nullptr;
    if (field != nullptr) *field = TRY(parseOffset(unicode::trimSpace(line.substr(colon + 1))));
  }
  return offsets;
}

}  // namespace

Result<std::string> FromWindowsHTML(std::string_view raw) {
  Offsets offsets = TRY(readHeader(raw));
  const auto size = static_cast<int64_t>(raw.size());
  if (!offsets.startFragment || !offsets.endFragment) return Error(std::string(kErrFragment));
  const int64_t startFragment = *offsets.startFragment, endFragment = *offsets.endFragment;
  if (startFragment < 0 || endFragment < startFragment || endFragment > size) return Error(std::string(kErrFragment));
  int64_t startHTML = startFragment, endHTML = endFragment;
  if (offsets.startHTML && offsets.endHTML && *offsets.startHTML >= 0 && *offsets.endHTML >= 0) {
    startHTML = *offsets.startHTML;
    endHTML = *offsets.endHTML;
  }
  if (startHTML < 0 || startFragment < startHTML || endHTML < endFragment || endHTML > size) {
    return Error(std::string(kErrContext));
  }
  auto range = [&](int64_t from, int64_t to) { return raw.substr(from, to - from); };
  std::string_view context = range(startHTML, endHTML);
  std::string html;
  if (context.find(kStartFragmentMarker) != std::string_view::npos &&
      context.find(kEndFragmentMarker) != std::string_view::npos) {
    html = context;
  } else {
    html.reserve(context.size() + kStartFragmentMarker.size() + kEndFragmentMarker.size());
    html.append(range(startHTML, startFragment))
        .append(kStartFragmentMarker)
        .append(range(startFragment, endFragment))
        .append(kEndFragmentMarker)
        .append(range(endFragment, endHTML));
  }
  TRY(Validate("text.html", html));
  return html;
}

Result<std::string> ToWindowsHTML(std::string_view html) {
  TRY(Validate("text.html", html));
  std::string wrapped;
  size_t start = html.find(kStartFragmentMarker);
  size_t end = html.find(kEndFragmentMarker);
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
    wrapped = fmt::format("<html><body>{}{}{}</body></html>", kStartFragmentMarker, html, kEndFragmentMarker);
    html = wrapped;
    start = html.find(kStartFragmentMarker);
    end = html.find(kEndFragmentMarker);
  }
  const size_t base = kWindowsHTMLHeaderSize;
  std::string out = fmt::format(
      "Version:1.0\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\nEndFragment:{:010}\r\n", base,
      base + html.size(), base + start + kStartFragmentMarker.size(), base + end);
  out.reserve(out.size() + html.size() + 1);
  out.append(html).push_back('\0');
  return out;
}

}  // namespace vrel::clipboardformats
