#include "engine/workshop/workshop_state.h"

#include <mutex>

#include "engine/workshop/workshop_texts.h"
#include "keymap/usage.h"

namespace vrel::engine {

void WorkshopState::startLocked(std::string id, std::string owner) {
  workshop_ = std::move(id);
  owner_ = std::move(owner);
  expires_ = clock_.now() + kWorkshopLifetime;
  disarmLocked();
  participants_.clear();
}

void WorkshopState::disarmLocked() {
  captureUntil_ = {};
  captureLayer_ = 0;
}

void WorkshopState::open(std::string id, std::string self) {
  std::lock_guard lock(mu_);
  startLocked(std::move(id), std::move(self));
  sequence_ = 0;
}

bool WorkshopState::admit(std::string_view id, std::string_view self, std::string peer) {
  std::lock_guard lock(mu_);
  if (workshop_ != id || owner_ != self) return false;
  participants_.insert(std::move(peer));
  return true;
}

bool WorkshopState::ownsLiveLocked(std::string_view self) const {
  return !workshop_.empty() && owner_ == self && clock_.now() < expires_;
}

std::optional<WorkshopState::Preview> WorkshopState::preview(std::string_view self, uint16_t logical,
                                                             std::string label, int layer, bool observe) {
  std::lock_guard lock(mu_);
  if (!ownsLiveLocked(self)) return std::nullopt;
  if (!observe) disarmLocked();
  return Preview{.packet = KeyboardPacket{.Observe = observe,
                                          .Workshop = workshop_,
                                          .Usage = logical,
                                          .Label = std::move(label),
                                          .Layer = layer,
                                          .Sequence = ++sequence_},
                 .participants = {participants_.begin(), participants_.end()}};
}

std::optional<std::string> WorkshopState::applyTarget(std::string_view self, std::string_view peer) const {
  std::lock_guard lock(mu_);
  if (!ownsLiveLocked(self) || !participants_.contains(peer)) return std::nullopt;
  return workshop_;
}

bool WorkshopState::armCapture(std::string_view self, int layer) {
  std::lock_guard lock(mu_);
  if (!ownsLiveLocked(self)) return false;
  captureUntil_ = clock_.now() + kCaptureWindow;
  captureLayer_ = layer;
  return true;
}

void WorkshopState::disarmCapture() {
  std::lock_guard lock(mu_);
  disarmLocked();
}

WorkshopState::Capture WorkshopState::capture(std::string_view self, uint16_t usage, bool down, bool repeat) {
  std::lock_guard lock(mu_);
  if (consumed_.contains(usage)) {
    if (!down) consumed_.erase(usage);
    return Capture{.taken = true};
  }
  if (!down || repeat || owner_.empty() || owner_ != self || !(clock_.now() < captureUntil_)) return Capture{};
  consumed_.insert(usage);
  const int layer = captureLayer_;
  disarmLocked();
  return Capture{.taken = true, .captured = true, .layer = layer};
}

void WorkshopState::resetCapture() {
  std::lock_guard lock(mu_);
  consumed_.clear();
}

void WorkshopState::endCapture() {
  std::lock_guard lock(mu_);
  disarmLocked();
  consumed_.clear();
}

void WorkshopState::join(std::string id, std::string owner) {
  std::lock_guard lock(mu_);
  startLocked(std::move(id), std::move(owner));
  lastRemoteSequence_ = 0;
}

bool WorkshopState::acceptRequest(std::string_view peer, const KeyboardPacket& packet, bool preview) {
  std::lock_guard lock(mu_);
  if (owner_.empty() || owner_ != peer || packet.Workshop.empty() || packet.Workshop != workshop_ ||
      !(clock_.now() < expires_)) {
    return false;
  }
  if (!preview) return true;
  if (packet.Sequence <= lastRemoteSequence_ || !keymap::ValidUsage(packet.Usage)) return false;
  lastRemoteSequence_ = packet.Sequence;
  return true;
}

WorkshopState::Closed WorkshopState::close(std::string_view self) {
  std::lock_guard lock(mu_);
  Closed closed{.id = workshop_, .participants = {}};
  if (!owner_.empty() && owner_ == self) closed.participants.assign(participants_.begin(), participants_.end());
  workshop_.clear();
  owner_.clear();
  disarmLocked();
  participants_.clear();
  return closed;
}

}  // namespace vrel::engine
