#include "adapter/typing_guard.h"

#include "win/constants.h"

namespace vrel::adapter {

namespace {
inline constexpr uint16_t kUsageC = 6;
inline constexpr uint16_t kRightTwinOffset = 4;
inline constexpr uint16_t kRightControlUsage = kLeftControlUsage + kRightTwinOffset;
// Keys that can never be part of a chord keep their identity above the usage range.
inline constexpr uint32_t kOtherKeyBase = 256;
}  // namespace

void TypingGuard::RecordKey(MonoTime now, uint16_t usage, bool down, uint16_t leftModifier) {
  lastActivity_ = now;
  copyComplete_ = false;
  bool wasDown = copyKeys_.contains(usage);
  if (down) {
    copyKeys_.insert(usage);
    if (wasDown) return;  // auto-repeat
    copyPending_ = usage == kUsageC && copyKeys_.size() == 2 &&
                   (copyKeys_.contains(leftModifier) || copyKeys_.contains(static_cast<uint16_t>(leftModifier + kRightTwinOffset)));
    return;
  }
  copyKeys_.erase(usage);
  if (!wasDown) copyPending_ = false;
  if (copyKeys_.empty() && copyPending_) {
    lastActivity_.reset();
    copyPending_ = false;
    copyComplete_ = true;
  }
}

void TypingGuard::Record(MonoTime now) {
  lastActivity_ = now;
  copyPending_ = false;
  copyComplete_ = false;
}

void TypingGuard::RecordWindowsKey(MonoTime now, uint32_t vk, bool extended, bool down) {
  if (vk == 0 || vk > 254) {
    Record(now);
    return;
  }
  uint32_t usage;
  switch (vk) {
    case win::VK_CONTROL: usage = extended ? kRightControlUsage : kLeftControlUsage; break;
    case win::VK_LCONTROL: usage = kLeftControlUsage; break;
    case win::VK_RCONTROL: usage = kRightControlUsage; break;
    case 'C': usage = kUsageC; break;
    default: usage = vk + kOtherKeyBase;
  }
  RecordKey(now, static_cast<uint16_t>(usage), down, kLeftControlUsage);
}

bool TypingGuard::Blocked(MonoTime now, bool held) const {
  if (held) return true;
  return lastActivity_ && now - *lastActivity_ < TypingGuardDelay;
}

bool TypingGuard::BlockedForCrossing(MonoTime now, bool otherHeld, bool override) const {
  if (otherHeld) return true;
  if (override) return false;
  return Blocked(now, false);
}

bool TypingGuard::ShouldNotify(MonoTime now) {
  if (lastNotice_ && now - *lastNotice_ < kTypingNoticeInterval) return false;
  lastNotice_ = now;
  return true;
}

Duration TypingGuard::remaining(MonoTime now) const {
  if (!lastActivity_) return Duration::zero();
  Duration left = TypingGuardDelay - (now - *lastActivity_);
  return left < Duration::zero() ? Duration::zero() : left;
}

}  // namespace vrel::adapter
