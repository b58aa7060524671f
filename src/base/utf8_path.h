// Paths of the standard library from and to the UTF-8 texts the code holds. A path made from a
// plain std::string reads it in the ANSI code page on Windows, where a letter outside the page
// is lost; through char8_t it is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vrel {

inline std::filesystem::path utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The entry `name` of `folder`, with the system's separator throughout: `name` may be a relative
// path in the "/" form that travels between computers, and a Windows program handed a path
// with both separators may take it apart wrongly.
inline std::string pathInFolder(std::string_view folder, std::string_view name) {
  return pathText((utf8Path(folder) / utf8Path(name)).make_preferred());
}

}  // namespace vrel
