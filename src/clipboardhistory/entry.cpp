#include "clipboardhistory/entry.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "base/utf8_path.h"
#include "unicode/unicode.h"

namespace vrel::clipboardhistory {
namespace {

bool endsLine(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

enum class LineEnd { kBlank, kCut };

// The popup shows one line per entry, whatever the archive held: invalid bytes read as U+FFFD,
// control characters as blanks, and a line end either as a blank (a text) or as the end of
// the line (a file name). Read no further than a preview shows: a text may hold megabytes.
std::string oneLine(std::string_view stored, LineEnd lineEnd) {
  std::string line;
  for (size_t count = 0; !stored.empty() && count <= kPreviewCodePoints; ++count) {
    const utf8::Decoded d = utf8::decode(stored);
    if (endsLine(d.rune) && lineEnd == LineEnd::kCut) break;
    utf8::append(line, endsLine(d.rune) || unicode::isLatin1Control(d.rune) ? U' ' : d.rune);
    stored.remove_prefix(d.size);
  }
  return line;
}

// Cut between characters.
std::string cut(std::string text) {
  const std::string_view kept = utf8::cutToCodePoints(text, kPreviewCodePoints);
  if (kept.size() == text.size()) return text;
  return std::string(kept) + std::string(kPreviewCut);
}

std::string fileName(const std::string& path) { return pathText(utf8Path(path).filename()); }

}  // namespace

bool allPresent(const std::vector<std::string>& paths) {
  return std::ranges::all_of(paths, [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(utf8Path(path), ec));
  });
}

Result<std::string> Entry::Image() const {
  if (Kind != kKindImage) return Error(std::string(kErrNotImage));
  return base64::decode(ImageB64);
}

void encodeJson(json::Writer& w, const Entry& e) {
  std::map<std::string, std::string> formats;
  for (const auto& [name, bytes] : e.Formats) formats.emplace(name, base64::encode(bytes));
  auto o = w.object();
  o.omitEmpty("formats", formats);
  o.field("id", e.ID);
  o.field("at", formatTime(e.At));
  o.field("kind", e.Kind);
  o.omitEmpty("text", e.Text);
  o.omitEmpty("paths", e.Paths);
  o.omitEmpty("image_b64", e.ImageB64);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Entry& e) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  std::map<std::string, std::string> formats;
  std::string at;
  TRY(r.field("formats", formats));
  TRY(r.field("id", e.ID));
  TRY(r.field("at", at));
  TRY(r.field("kind", e.Kind));
  TRY(r.field("text", e.Text));
  TRY(r.field("paths", e.Paths));
  TRY(r.field("image_b64", e.ImageB64));
  TRY(r.finish());
  for (const auto& [name, text] : formats) {
    auto bytes = base64::decode(text);
    if (!bytes) return wrap(bytes.error(), "clipboard history format " + quote(name));
    e.Formats.insert_or_assign(name, std::move(*bytes));
  }
  if (!at.empty()) {
    const std::optional<WallTime> when = TRY(parseTime(at));
    e.At = when.value_or(WallTime{});
  }
  return ok();
}

void encodeJson(json::Writer& w, const Summary& s) {
  auto o = w.object();
  o.field("id", s.ID);
  o.field("at", formatTime(s.At));
  o.field("kind", s.Kind);
  o.field("preview", s.Preview);
  o.field("available", s.Available);
}

Summary summarize(const Entry& entry) {
  Summary s{.ID = entry.ID, .At = entry.At, .Kind = entry.Kind, .Preview = {}, .Available = true};
  if (entry.Kind == kKindText) {
    s.Preview = oneLine(entry.Text, LineEnd::kBlank);
  } else if (entry.Kind == kKindFiles || entry.Kind == kKindImage) {
    if (entry.Paths.empty()) {
      s.Preview = std::string(kPreviewImage);
    } else {
      s.Preview = oneLine(fileName(entry.Paths.front()), LineEnd::kCut);
      if (entry.Paths.size() > 1) s.Preview += kPreviewMoreFiles;
      s.Available = allPresent(entry.Paths);
    }
  } else if (entry.Kind == kKindFormats) {
    const auto text = entry.Formats.find("text.txt");
    s.Preview = text == entry.Formats.end() || text->second.empty() ? std::string(kPreviewRichFormats)
                                                                     : oneLine(text->second, LineEnd::kBlank);
    s.Available = allPresent(entry.Paths);
  } else {
    s.Preview = std::string(kPreviewImage);
  }
  s.Preview = cut(std::move(s.Preview));
  return s;
}

}  // namespace vrel::clipboardhistory
