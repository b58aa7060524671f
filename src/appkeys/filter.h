// Press bookkeeping of the key filter: a press decides once whether the key is blocked;
// its auto-repeats and its release follow that decision.
#pragma once

#include <array>
#include <cstdint>

namespace vrel::appkeys {

class Filter {
 public:
  // Marks k as pressed before the filter saw it, so that press is let through.
  void SeedHeld(uint16_t k);
  bool Held(uint16_t k) const;
  // Whether this event of key k is blocked; `wanted` holds the keys to block now.
  bool Event(uint16_t k, bool down, const std::array<bool, 256>& wanted);
  void Reset();

 private:
  std::array<bool, 256> held{};
  std::array<bool, 256> blocked{};
};

}  // namespace vrel::appkeys
