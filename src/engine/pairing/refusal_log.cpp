#include "engine/pairing/refusal_log.h"

#include <fmt/core.h>

namespace vrel::engine {

RefusalLog::Noted RefusalLog::note(std::string_view kind, MonoTime now) {
  std::lock_guard lock(mu_);
  auto it = kinds_.find(kind);
  // A second that ended with refusals counted lasts until its summary is taken, so that none
  // goes untold.
  if (it == kinds_.end() || (now - it->second.start >= kRefusalSummaryWindow && it->second.counted == 0)) {
    kinds_.insert_or_assign(std::string(kind), Second{now, 0});
    return {.tellNow = true, .summariseAt = std::nullopt};
  }
  Second& second = it->second;
  if (++second.counted == 1) return {.tellNow = false, .summariseAt = second.start + kRefusalSummaryWindow};
  return {};
}

std::vector<std::pair<std::string, int>> RefusalLog::takeSummaries(MonoTime now) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, int>> ended;
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    if (now - it->second.start < kRefusalSummaryWindow) {
      ++it;
      continue;
    }
    if (it->second.counted > 0) ended.emplace_back(it->first, it->second.counted);
    it = kinds_.erase(it);
  }
  return ended;
}

std::string refusalSummary(std::string_view kind, int count) {
  return fmt::format("{} ({} de plus en 1 s)", kind, count);
}

}  // namespace vrel::engine
