// Tests only: a file's whole content as text, a file made from a text, a large empty file, and
// the entries of a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

// The whole content of `path`; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path) {
  // In one block: a character at a time takes seconds for a sanitized program's megabytes.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Creates or replaces `path` with `text`; throws when it cannot.
inline void writeText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("write " + path.string());
}

// Creates or replaces `path`, and its missing parents, as a file of `bytes` bytes that takes
// no room on the disk; throws when it cannot.
inline void writeSparse(const std::filesystem::path& path, std::int64_t bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(bytes));
}

// The entries of `folder`, in no set order; none when it does not exist.
inline std::vector<std::filesystem::path> entriesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

}  // namespace vrel
