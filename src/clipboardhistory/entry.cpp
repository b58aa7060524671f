#include "clipboardhistory/entry.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"

namespace vrel::clipboardhistory {
namespace {

// Line breaks read as blanks so the preview stays on one line.
std::string oneLine(std::string_view text) {
  std::string line(text);
  std::ranges::replace(line, '\r', ' ');
  std::ranges::replace(line, '\n', ' ');
  return line;
}

// A stored text or a formats entry's bytes can be anything; the line is valid UTF-8, cut
// between characters.
std::string cut(std::string_view stored) {
  std::string text = utf8::replaceInvalid(stored);
  const std::string_view kept = utf8::cutToCodePoints(text, kPreviewCodePoints);
  if (kept.size() == text.size()) return text;
  return std::string(kept) + std::string(kPreviewCut);
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

bool allPresent(const std::vector<std::string>& paths) {
  return std::ranges::all_of(paths, [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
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
    s.Preview = oneLine(entry.Text);
  } else if (entry.Kind == kKindFiles || entry.Kind == kKindImage) {
    if (entry.Paths.empty()) {
      s.Preview = std::string(kPreviewImage);
    } else {
      s.Preview = fileName(entry.Paths.front());
      if (entry.Paths.size() > 1) s.Preview += kPreviewMoreFiles;
      s.Available = allPresent(entry.Paths);
    }
  } else if (entry.Kind == kKindFormats) {
    const auto text = entry.Formats.find("text.txt");
    s.Preview = text == entry.Formats.end() || text->second.empty() ? std::string(kPreviewRichFormats)
                                                                     : oneLine(text->second);
    s.Available = allPresent(entry.Paths);
  } else {
    s.Preview = std::string(kPreviewImage);
  }
  s.Preview = cut(s.Preview);
  return s;
}

}  // namespace vrel::clipboardhistory
