#include "appkeys/filter.h"

namespace vrel::appkeys {

void Filter::SeedHeld(uint16_t k) {
  if (k < held.size()) held[k] = true;
}

bool Filter::Held(uint16_t k) const { return k < held.size() && held[k]; }

bool Filter::Event(uint16_t k, bool down, const std::array<bool, 256>& wanted) {
  if (k >= held.size()) return false;
  if (down) {
    if (!held[k]) {
      held[k] = true;
      blocked[k] = wanted[k];
    }
    return blocked[k];
  }
  const bool answer = blocked[k];
  held[k] = false;
  blocked[k] = false;
  return answer;
}

void Filter::Reset() {
  held.fill(false);
  blocked.fill(false);
}

}  // namespace vrel::appkeys
