#include <chrono>

#include "engine/engine.h"
#include "engine/target/target.h"

namespace vrel::engine {

namespace {

// How long the user interface keeps showing that typed keys are held.
constexpr int64_t kTypingGuardDelayMs = 750;

}  // namespace

void Engine::noteInteractiveInput() {
  const auto since = systemClock().wallNow().time_since_epoch();
  lastInteractiveInput_.exchange(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

void Engine::emitTypingGuard(std::string_view peerID) {
  std::string name = identity_->Name;
  if (!peerID.empty()) {
    if (std::optional<store::Pair> pair = store_->Pair(peerID)) name = pair->Name;
  }
  emit(Event{{"event", ev::text("typing_guard")},
             {"active", ev::flag(true)},
             {"message", ev::text(std::string(kTypingGuardMessage) + name)},
             {"delay_ms", ev::integer(kTypingGuardDelayMs)},
             {"peer_id", ev::text(peerID)}});
}

void Engine::clearTypingGuard() { emit(Event{{"event", ev::text("typing_guard")}, {"active", ev::flag(false)}}); }

}  // namespace vrel::engine
