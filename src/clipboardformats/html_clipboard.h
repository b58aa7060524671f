// HTML between its portable form ("text.html": a UTF-8 document with the fragment markers
// around the copied part) and the Windows clipboard's CF_HTML ("HTML Format": a header of
// "Key:value" lines whose byte offsets locate the document and the fragment).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::clipboardformats {

inline constexpr std::string_view kStartFragmentMarker = "<!--StartFragment-->";
inline constexpr std::string_view kEndFragmentMarker = "<!--EndFragment-->";
// "Version:1.0" and four offsets of ten digits each, with their line breaks.
inline constexpr size_t kWindowsHTMLHeaderSize = 105;

inline constexpr std::string_view kErrFragment = "invalid CF_HTML fragment";
inline constexpr std::string_view kErrContext = "invalid CF_HTML context";

// The document of a CF_HTML block, with fragment markers added when it lacks them.
Result<std::string> FromWindowsHTML(std::string_view raw);

// The CF_HTML block of a portable document, wrapped in a body with markers when it has none,
// ending in one NUL byte.
Result<std::string> ToWindowsHTML(std::string_view html);

}  // namespace vrel::clipboardformats
