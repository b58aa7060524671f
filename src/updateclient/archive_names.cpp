#include "updateclient/archive_names.h"

#include "base/windows_names.h"
#include "unicode/unicode.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isSafeElement(std::string_view element) {
  if (element.empty() || element == "." || element == "..") return false;
  if (element.back() == '.' || element.back() == ' ') return false;
  return !isWindowsDeviceName(element);
}

std::string joinedFolded(const std::vector<std::string>& elements, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += elements[i];
  }
  return unicode::foldCase(path);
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
  const std::string own = joinedFolded(elements, elements.size());
  if (!named_.insert(own).second) return Error(kErrUnsafePath);
  for (size_t parents = 1; parents < elements.size(); ++parents) {
    const std::string parent = joinedFolded(elements, parents);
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
