#include "clipboardproto/source_tree.h"

#include <cerrno>
#include <filesystem>

#include "base/utf8_path.h"

namespace vrel::clipboardproto {

SourceTree::SourceTree(const Source& source) {
  for (size_t i = 0; i < source.Manifest.Entries.size() && i < source.Paths.size(); ++i) {
    const std::string& path = source.Manifest.Entries[i].Path;
    if (path.find('/') == std::string::npos) roots_.emplace(path, source.Paths[i]);
  }
}

Result<SourceTree::Place> SourceTree::locate(std::string_view remotePath, std::string_view changed) {
  const size_t firstSlash = remotePath.find('/');
  const auto local = roots_.find(std::string(remotePath.substr(0, firstSlash)));
  if (local == roots_.end()) return Error(std::string(changed));
  const bool isRoot = firstSlash == std::string_view::npos;
  // A root's own folder is outside the tree, where the person copied it from; it is the only
  // one reached by its path.
  const std::filesystem::path rootPath = utf8Path(local->second);
  std::string name = isRoot ? pathText(rootPath.filename()) : std::string(remotePath.substr(remotePath.rfind('/') + 1));
  const std::string_view below =
      isRoot ? std::string_view() : remotePath.substr(firstSlash, remotePath.rfind('/') - firstSlash);
  const std::string folder = isRoot ? pathText(rootPath.parent_path()) : local->second + std::string(below);
  if (last_ && folder == lastFolder_) return Place{&*last_, std::move(name)};
  last_.reset();

  Result<OpenFolder> at = OpenFolder::open(isRoot ? folder : local->second, isRoot);
  std::string_view rest = below;
  while (at && !rest.empty()) {
    rest.remove_prefix(1);  // the "/" before the next component
    const std::string component(rest.substr(0, rest.find('/')));
    rest.remove_prefix(component.size());
    at = at->folder(component);
  }
  if (!at) {
    const std::optional<int> failure = at.error().sysErrno();
    if (failure == ELOOP || failure == ENOTDIR) return Error(std::string(changed));
    return Error::file("open", folder, at.error());
  }
  lastFolder_ = folder;
  last_ = std::move(*at);
  return Place{&*last_, std::move(name)};
}

}  // namespace vrel::clipboardproto
