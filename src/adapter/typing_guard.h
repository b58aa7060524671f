// Tells whether the user is typing: a key held, or a key event less than 750 ms old. A copy
// chord (Control then C, nothing else) leaves the guard open as soon as it is released, so
// that copying and then moving to the other computer is not held up. A plain value: its
// owner serialises the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "base/clock.h"

namespace vrel::adapter {

inline constexpr Duration TypingGuardDelay = 750ms;
// At most one typing notice per guard in this time.
inline constexpr Duration kTypingNoticeInterval = 1s;
// The chord modifier of Windows keys: left Control (its right twin is 4 above).
inline constexpr uint16_t kLeftControlUsage = 224;

class TypingGuard {
 public:
  // `leftModifier` is the chord's modifier usage.
  void RecordKey(MonoTime now, uint16_t usage, bool down, uint16_t leftModifier);
  // Activity without a key identity.
  void Record(MonoTime now);
  void RecordWindowsKey(MonoTime now, uint32_t vk, bool extended, bool down);

  bool Blocked(MonoTime now, bool held) const;
  // The keyboard stays here at a crossing: another key held keeps it even with the crossing
  // key held; the crossing key alone sends it along; otherwise recent typing keeps it.
  bool BlockedForCrossing(MonoTime now, bool otherHeld, bool override) const;
  // True at most once per kTypingNoticeInterval.
  bool ShouldNotify(MonoTime now);
  void Reset() { *this = TypingGuard{}; }

  bool copyPending() const { return copyPending_; }
  // The last recorded event completed a copy chord.
  bool copyComplete() const { return copyComplete_; }
  // What is left of the delay, zero without activity.
  Duration remaining(MonoTime now) const;

 private:
  std::optional<MonoTime> lastActivity_;
  std::optional<MonoTime> lastNotice_;
  std::set<uint16_t> copyKeys_;  // held, as the guard saw them
  bool copyPending_ = false;
  bool copyComplete_ = false;
};

}  // namespace vrel::adapter
