#include "clipboardproto/manifest_rules.h"

#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "base/encoding.h"
#include "base/utf8.h"
#include "base/windows_names.h"
#include "clipboardformats/formats.h"
#include "unicode/unicode.h"

namespace vrel::clipboardproto {

namespace {

Error fail(std::string_view text) { return Error(std::string(text)); }

bool validSegment(std::string_view segment) {
  // An empty segment is what cleaning would drop, as it drops "." and resolves "..".
  if (segment.empty() || segment == "." || segment == "..") return false;
  constexpr std::string_view kReserved("\\:\0<>\"|?*", 9);
  for (const char c : segment) {
    if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string_view::npos) return false;
  }
  if (segment.ends_with('.') || segment.ends_with(' ')) return false;
  return !isWindowsDeviceName(segment);
}

// The path without its last segment; empty at the top level.
std::string_view parentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view firstSegment(std::string_view path) { return path.substr(0, path.find('/')); }

Result<void> checkFormatsBundle(const Manifest& m) {
  if (m.Entries.size() > clipboardformats::Names.size() || m.Total > MaxImageBytes ||
      m.Roots.size() != m.Entries.size()) {
    return fail(kErrFormatsBundle);
  }
  for (const Entry& e : m.Entries) {
    const size_t limit = clipboardformats::Limit(e.Path);  // 0 for a name that is not listed
    if (e.Directory || e.Size <= 0 || static_cast<std::uint64_t>(e.Size) > limit) return fail(kErrRepresentation);
  }
  return ok();
}

}  // namespace

bool validPath(std::string_view value) {
  if (value.empty() || value.size() > kMaxPathBytes || !utf8::valid(value)) return false;
  for (const auto segment : std::views::split(value, '/')) {
    if (!validSegment(std::string_view(segment.begin(), segment.end()))) return false;
  }
  return true;
}

Result<void> ValidateManifest(const Manifest& m, std::int64_t maximum) {
  if (maximum <= 0) maximum = DefaultMaxBytes;
  if (m.Origin.size() != 32 || m.Revision == 0) return fail(kErrIdentity);
  TRY(hex::decode(m.Origin));
  if (m.Kind != kKindFiles && m.Kind != kKindImage && m.Kind != kKindFormats) return fail(kErrKind);
  if (m.Entries.empty() || m.Entries.size() > MaxEntries || m.Roots.empty() || m.Roots.size() > MaxEntries ||
      m.Total < 0 || m.Total > maximum) {
    return fail(kErrItemLimit);
  }

  // Folded path → whether it is a folder.
  std::unordered_map<std::string, bool> seen;
  seen.reserve(m.Entries.size());
  std::int64_t sum = 0;
  for (const Entry& e : m.Entries) {
    std::string folded = unicode::foldCase(e.Path);
    const auto earlier = seen.find(folded);
    if (!validPath(e.Path) || e.Size < 0 || (earlier != seen.end() && earlier->second)) return fail(kErrUnsafePath);
    if (e.Directory && e.Size != 0) return fail(kErrUnsafePath);
    if (const std::string_view parent = parentOf(folded); !parent.empty()) {
      const auto p = seen.find(std::string(parent));
      if (p == seen.end() || !p->second) return fail(kErrParentMissing);
    }
    if (earlier != seen.end()) return fail(kErrDuplicatePath);
    seen.emplace(std::move(folded), e.Directory);
    if (e.Size > maximum - sum) return fail(kErrTransferLimit);
    sum += e.Size;
  }

  std::unordered_set<std::string> roots;
  roots.reserve(m.Roots.size());
  for (const std::string& root : m.Roots) {
    std::string folded = unicode::foldCase(root);
    if (!validPath(root) || root.find('/') != std::string::npos || roots.contains(folded)) {
      return fail(kErrInvalidRoot);
    }
    if (!seen.contains(folded)) return fail(kErrMissingRoot);
    roots.insert(std::move(folded));
  }
  for (const Entry& e : m.Entries) {
    if (!roots.contains(unicode::foldCase(firstSegment(e.Path)))) return fail(kErrUnlistedRoot);
  }

  if (m.Total != sum) return fail(kErrTotalMismatch);
  if (m.Kind == kKindImage && (m.Entries.size() != 1 || m.Entries[0].Directory || m.Total > MaxImageBytes)) {
    return fail(kErrImageLimit);
  }
  if (m.Kind == kKindFormats) return checkFormatsBundle(m);
  return ok();
}

std::vector<std::string> rootsAsEntries(const Manifest& m) {
  std::unordered_map<std::string, std::string_view> topLevel;
  for (const Entry& e : m.Entries) {
    if (e.Path.find('/') == std::string::npos) topLevel.emplace(unicode::foldCase(e.Path), e.Path);
  }
  std::vector<std::string> out;
  out.reserve(m.Roots.size());
  for (const std::string& root : m.Roots) {
    const auto entry = topLevel.find(unicode::foldCase(root));
    out.emplace_back(entry != topLevel.end() ? entry->second : std::string_view(root));
  }
  return out;
}

}  // namespace vrel::clipboardproto
