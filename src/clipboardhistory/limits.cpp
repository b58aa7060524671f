#include "clipboardhistory/limits.h"

#include <chrono>

namespace vrel::clipboardhistory {

size_t weight(const Entry& entry) {
  size_t total = entry.Text.size() + entry.ImageB64.size();
  for (const auto& [name, bytes] : entry.Formats) total += (bytes.size() + 2) / 3 * 4;
  for (const std::string& path : entry.Paths) total += path.size();
  return total;
}

Pruned prune(std::vector<Entry>& entries, int64_t days, WallTime now) {
  const WallTime cutoff = now - std::chrono::days(days);
  Pruned out;
  size_t kept = 0;
  size_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    const size_t w = weight(entry);
    const bool stays = entry.At >= cutoff && kept < kMaxEntries && total + w <= kMaxWeight &&
                       !(kept > 0 && entry.Kind == kKindText && entries[kept - 1].Kind == entry.Kind &&
                         entries[kept - 1].Text == entry.Text);
    if (!stays) {
      out.emplace_back(i, std::move(entry));
      continue;
    }
    total += w;
    if (kept != i) entries[kept] = std::move(entry);
    ++kept;
  }
  entries.resize(kept);
  return out;
}

void restore(std::vector<Entry>& entries, Pruned pruned) {
  if (pruned.empty()) return;
  std::vector<Entry> whole;
  whole.reserve(entries.size() + pruned.size());
  size_t stayed = 0;
  for (auto& [place, entry] : pruned) {
    while (whole.size() < place) whole.push_back(std::move(entries[stayed++]));
    whole.push_back(std::move(entry));
  }
  while (stayed < entries.size()) whole.push_back(std::move(entries[stayed++]));
  entries = std::move(whole);
}

}  // namespace vrel::clipboardhistory
