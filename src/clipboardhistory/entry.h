// One remembered copy, as the history keeps it in memory and in its file, and the line the
// user interface shows of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "clipboardformats/formats.h"

namespace vrel::clipboardhistory {

inline constexpr std::string_view kKindText = "text";
inline constexpr std::string_view kKindFiles = "files";
inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindFormats = "formats";

inline constexpr std::string_view kErrNotImage = "not an image";

// Content is kept by value (text, image bytes, formats) or by reference (paths to files that
// must still exist when the entry is used).
struct Entry {
  clipboardformats::Bundle Formats{};  // representation name -> bytes
  std::string ID{};                  // 32 lower-case hex characters
  WallTime At{};
  std::string Kind{};
  std::string Text{};
  std::vector<std::string> Paths{};
  std::string ImageB64{};  // standard Base64 with padding

  // The image's bytes; kErrNotImage for another kind.
  Result<std::string> Image() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// File form: keys in this order, formats, text, paths and image left out when empty; formats'
// bytes in standard Base64 with padding.
void encodeJson(json::Writer& w, const Entry& e);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Entry& e);
// How the file is read: unknown keys ignored, key names in any letter case.
inline constexpr json::Mode kFileMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                      .keyMatch = json::KeyMatch::kCaseInsensitive,
                                      .duplicates = json::Duplicates::kLastWins};

inline constexpr size_t kPreviewCodePoints = 80;
inline constexpr std::string_view kPreviewCut = "…";
inline constexpr std::string_view kPreviewImage = "Image";
inline constexpr std::string_view kPreviewRichFormats = "Image / texte enrichi";
inline constexpr std::string_view kPreviewMoreFiles = " et autres fichiers";

struct Summary {
  std::string ID{};
  WallTime At{};
  std::string Kind{};
  std::string Preview{};  // one line, at most 80 characters and "…" when cut
  bool Available = false;

  friend bool operator==(const Summary&, const Summary&) = default;
};

void encodeJson(json::Writer& w, const Summary& s);

// Whether every path is still there (a link counts as there, whatever it points to).
bool allPresent(const std::vector<std::string>& paths);

// The entry's line; availability looks at the files an entry refers to.
Summary summarize(const Entry& entry);

}  // namespace vrel::clipboardhistory
