#include "engine/clipboard/copy_order.h"

#include <algorithm>
#include <utility>

namespace vrel::engine {

bool clipboardStateAfter(uint64_t later, uint64_t earlier) {
  if (later >> 32 != earlier >> 32) return later >> 32 > earlier >> 32;
  // The agent's numbers wrap: later means less than half the circle ahead.
  const auto ahead = static_cast<uint32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
  return ahead != 0 && ahead < (uint32_t{1} << 31);
}

uint64_t CopyOrder::tick(uint64_t wallMs) {
  // A peer's stamp at the top of the range holds the clock there rather than wrap it to 0.
  clock_ = std::max(clock_ == UINT64_MAX ? clock_ : clock_ + 1, wallMs);
  return clock_;
}

void CopyOrder::localChange(uint64_t state, uint64_t wallMs, std::string_view ownID) {
  if (held_ && !clipboardStateAfter(state, held_->state)) return;
  held_ = Held{.state = state, .sequence = tick(wallMs), .device = std::string(ownID)};
}

void CopyOrder::seen(uint64_t sequence) { clock_ = std::max(clock_, sequence); }

bool CopyOrder::later(uint64_t sequence, std::string_view origin) const {
  if (!held_) return true;
  return std::pair{sequence, origin} > std::pair{held_->sequence, std::string_view(held_->device)};
}

std::optional<uint64_t> CopyOrder::heldState() const {
  if (!held_) return std::nullopt;
  return held_->state;
}

uint64_t CopyOrder::stampOf(uint64_t state, uint64_t wallMs) {
  if (held_ && held_->state == state) return held_->sequence;
  return tick(wallMs);
}

bool CopyOrder::written(uint64_t state, uint64_t sequence, std::string origin, uint64_t wallMs) {
  if (sequence == 0) {
    sequence = tick(wallMs);
  } else {
    seen(sequence);
  }
  if (held_ && clipboardStateAfter(held_->state, state)) return false;
  held_ = Held{.state = state, .sequence = sequence, .device = std::move(origin)};
  return true;
}

}  // namespace vrel::engine
