#include "clipboardhistory/limits.h"

#include <chrono>

namespace vrel::clipboardhistory {

size_t weight(const Entry& entry) {
  size_t total = entry.Text.size() + entry.ImageB64.size();
  for (const auto& [name, bytes] : entry.Formats) total += (bytes.size() + 2) / 3 * 4;
  for (const std::string& path : entry.Paths) total += path.size();
  return total;
}

std::vector<Entry> prune(std::vector<Entry> entries, int64_t days, WallTime now) {
  const WallTime cutoff = now - std::chrono::days(days);
  std::vector<Entry> kept;
  size_t total = 0;
  for (Entry& entry : entries) {
    if (entry.At < cutoff || kept.size() >= kMaxEntries) continue;
    const size_t w = weight(entry);
    if (total + w > kMaxWeight) continue;
    if (!kept.empty() && entry.Kind == kKindText && kept.back().Kind == entry.Kind &&
        kept.back().Text == entry.Text) {
      continue;
    }
    total += w;
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace vrel::clipboardhistory
