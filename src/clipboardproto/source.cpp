#include "clipboardproto/source.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <unordered_set>

#include "base/folders.h"
#include "base/utf8_path.h"
#include "clipboardproto/manifest_rules.h"
#include "unicode/unicode.h"

namespace vrel::clipboardproto {

namespace {

Error fail(std::string_view text) { return Error(std::string(text)); }

// The names in a folder, in byte order.
Result<std::vector<std::string>> sortedFolderNames(const std::string& path) {
  std::vector<std::string> names = TRY(folderNames(path));
  std::ranges::sort(names);
  return names;
}

// "photo.jpg" → "photo (2).jpg"; a folder has no extension.
std::string numberedName(std::string_view name, bool folder, int n) {
  const size_t dot = folder ? std::string_view::npos : name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return fmt::format("{} ({}){}", stem, n, extension);
}

class SourceBuilder {
 public:
  SourceBuilder(const Context& ctx, std::int64_t maximum) : ctx_(ctx), maximum_(maximum) {}

  Result<void> add(const std::string& path) {
    if (auto e = ctx_.err()) return *std::move(e);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(utf8Path(path), ec);
    if (ec) return Error::file("abs", path, Error(ec.message()));
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();

    auto facts = pathFacts(pathText(absolute));
    if (!facts || facts->kind == PathKind::kLink) return fail(kErrUnavailableFile);
    const std::string name = pathText(absolute.filename());
    if (!validPath(name)) return fail(kErrIncompatibleName);
    const std::string root = uniqueRoot(name, facts->kind == PathKind::kFolder);
    source_.Manifest.Roots.push_back(root);
    return walk(pathText(absolute), root);
  }

  Source take() && { return std::move(source_); }
  Manifest& manifest() { return source_.Manifest; }

 private:
  std::string uniqueRoot(const std::string& name, bool folder) {
    std::string root = name;
    for (int n = 2; taken_.contains(unicode::foldCase(root)); ++n) root = numberedName(name, folder, n);
    taken_.insert(unicode::foldCase(root));
    return root;
  }

  // The item itself, then, for a folder, its contents by name.
  Result<void> walk(const std::string& local, const std::string& remote) {
    if (auto e = ctx_.err()) return *std::move(e);
    const PathFacts facts = TRY(pathFacts(local));
    if (facts.kind == PathKind::kLink) return fail(kErrSymlink);
    const bool folder = facts.kind == PathKind::kFolder;
    if (!folder && facts.kind != PathKind::kRegular) return fail(kErrNotRegular);
    const std::int64_t size = folder ? 0 : static_cast<std::int64_t>(facts.size);
    Manifest& m = source_.Manifest;
    if (size < 0 || size > maximum_ - m.Total) return fail(kErrSourceLimit);
    m.Entries.push_back(Entry{.Path = remote, .Size = size, .Directory = folder});
    source_.Paths.push_back(local);
    m.Total += size;
    if (source_.Paths.size() > MaxEntries) return fail(kErrTooManyItems);
    if (!folder) return ok();
    for (const std::string& name : TRY(sortedFolderNames(local))) {
      TRY(walk(pathInFolder(local, name), remote + "/" + name));
    }
    return ok();
  }

  const Context& ctx_;
  std::int64_t maximum_;
  Source source_;
  std::unordered_set<std::string> taken_;  // root names, case folded
};

}  // namespace

Result<Source> BuildSource(const Context& ctx, std::string_view origin, std::uint64_t revision, std::string_view kind,
                           const std::vector<std::string>& paths, std::int64_t maximum) {
  if (maximum <= 0) maximum = DefaultMaxBytes;
  SourceBuilder builder(ctx, maximum);
  builder.manifest().Origin = origin;
  builder.manifest().Revision = revision;
  builder.manifest().Kind = kind;
  for (const std::string& path : paths) TRY(builder.add(path));
  Source source = std::move(builder).take();
  TRY(ValidateManifest(source.Manifest, maximum));
  return source;
}

}  // namespace vrel::clipboardproto
