#include "updateclient/archive_names.h"

#include <array>

#include "unicode/unicode.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for these names, whatever extension follows.
bool isDeviceName(std::string_view element) {
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string name;
  for (const char c : stem) name.push_back(upper(c));
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (const auto device : kPlain) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' && name[3] <= '9';
}

bool isSafeElement(std::string_view element) {
  if (element.empty() || element == "." || element == "..") return false;
  if (element.back() == '.' || element.back() == ' ') return false;
  return !isDeviceName(element);
}

std::string joinedLower(const std::vector<std::string>& elements, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += elements[i];
  }
  return unicode::toLower(path);
}

}  // namespace

Result<std::vector<std::string>> archivePathElements(std::string_view name, bool folder) {
  if (name.empty() || isSeparator(name.front()) || name.find_first_of(std::string_view(":\0", 2)) != name.npos) {
    return Error(kErrUnsafePath);
  }
  if (folder && isSeparator(name.back())) name.remove_suffix(1);
  std::vector<std::string> elements;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::string_view element = name.substr(start, end - start);
    if (!isSafeElement(element)) return Error(kErrUnsafePath);
    elements.emplace_back(element);
    if (end == name.size()) break;
    start = end + 1;
  }
  return elements;
}

Result<void> ArchiveNames::add(const std::vector<std::string>& elements, bool folder) {
  const std::string own = joinedLower(elements, elements.size());
  if (!named_.insert(own).second) return Error(kErrUnsafePath);
  for (size_t parents = 1; parents < elements.size(); ++parents) {
    const std::string parent = joinedLower(elements, parents);
    if (files_.contains(parent)) return Error(kErrUnsafePath);
    folders_.insert(parent);
  }
  if (folder) {
    if (files_.contains(own)) return Error(kErrUnsafePath);
    folders_.insert(own);
  } else {
    if (folders_.contains(own)) return Error(kErrUnsafePath);
    files_.insert(own);
  }
  return ok();
}

}  // namespace vrel::updateclient
