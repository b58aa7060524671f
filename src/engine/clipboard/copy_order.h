// Which of two copies made on different computers is the later, with the same answer on both.
// A hybrid clock in milliseconds stamps each copy this computer makes, from the moment the node
// first hears of it, and goes past every peer's stamp it sees, so a copy made after seeing
// another always comes after it; copies that crossed unseen are ordered by (stamp, device id).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vrel::engine {

// Whether controller sequence `later` (generation in the upper half, the agent's wrapping
// clipboard sequence in the lower) is a state of the clipboard after `earlier`.
bool clipboardStateAfter(uint64_t later, uint64_t earlier);

class CopyOrder {
 public:
  // The clipboard reached the local state `state`: when it is after what the clipboard holds,
  // the person copied on this computer, `ownID`, and the copy is stamped now. Later reports of
  // that state keep the stamp.
  void localChange(uint64_t state, uint64_t wallMs, std::string_view ownID);
  // A peer's copy stamped `sequence` was seen; copies made here from now on come after it.
  void seen(uint64_t sequence);
  // Whether a peer's copy stamped (`sequence`, `origin`) comes after what the clipboard holds.
  bool later(uint64_t sequence, std::string_view origin) const;
  // The local state that what the clipboard holds was stamped at, when there is one.
  std::optional<uint64_t> heldState() const;
  // The stamp to send with the clipboard's content at `state`: the held copy's, or, when the
  // clipboard has moved on from it, a fresh one.
  uint64_t stampOf(uint64_t state, uint64_t wallMs);
  // Content from `origin` was written here, leaving the clipboard at `state`. A copy without a
  // stamp (a peer that sends none, or bulk content) counts as made as it arrived. False when a
  // copy made here after the write is placed already: that copy stays what the clipboard holds.
  bool written(uint64_t state, uint64_t sequence, std::string origin, uint64_t wallMs);

 private:
  struct Held {
    uint64_t state = 0;
    uint64_t sequence = 0;
    std::string device;
  };
  uint64_t tick(uint64_t wallMs);

  uint64_t clock_ = 0;
  std::optional<Held> held_;
};

}  // namespace vrel::engine
