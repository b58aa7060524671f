#include "win/file_drop.h"

#include <cstring>

#include "win/code_page.h"
#include "win/types.h"

namespace vrel::win {

namespace {

// The strings of a NUL-separated list that ends in an empty string; `Unit` is one character.
template <typename Unit>
Result<std::vector<std::basic_string<Unit>>> splitList(std::span<const std::byte> list) {
  std::vector<std::basic_string<Unit>> items;
  const size_t count = list.size() / sizeof(Unit);
  std::basic_string<Unit> item;
  for (size_t i = 0; i < count; ++i) {
    Unit u;
    std::memcpy(&u, list.data() + i * sizeof(Unit), sizeof(Unit));
    if (u != 0) {
      item.push_back(u);
      continue;
    }
    if (item.empty()) return items;
    items.push_back(std::move(item));
    item.clear();
  }
  return Error("file drop list not terminated");
}

}  // namespace

Result<std::vector<std::byte>> encodeFileDrop(std::span<const std::u16string> paths) {
  DROPFILES header;
  header.pFiles = kFileDropHeaderSize;
  header.fWide = 1;
  std::vector<std::byte> block(kFileDropHeaderSize);
  std::memcpy(block.data(), &header, sizeof header);
  auto append = [&](char16_t unit) {
    std::byte bytes[2];
    std::memcpy(bytes, &unit, 2);
    block.insert(block.end(), bytes, bytes + 2);
  };
  for (const std::u16string& path : paths) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) {
      return Error("file drop path is empty or holds a NUL");
    }
    for (char16_t unit : path) append(unit);
    append(0);
  }
  append(0);
  // Without a path the list still ends in two NUL units, as the shell writes it.
  if (paths.empty()) append(0);
  return block;
}

Result<std::vector<std::u16string>> parseFileDrop(std::span<const std::byte> block) {
  if (block.size() < kFileDropHeaderSize) return Error("file drop block shorter than its header");
  DROPFILES header;
  std::memcpy(&header, block.data(), sizeof header);
  if (header.pFiles < kFileDropHeaderSize || header.pFiles > block.size()) {
    return Error("file drop list offset out of range");
  }
  std::span<const std::byte> list = block.subspan(header.pFiles);
  if (header.fWide != 0) return splitList<char16_t>(list);
  auto narrow = TRY(splitList<char>(list));
  std::vector<std::u16string> paths;
  paths.reserve(narrow.size());
  for (const std::string& path : narrow) paths.push_back(fromAnsiCodePage(std::as_bytes(std::span(path))));
  return paths;
}

}  // namespace vrel::win
