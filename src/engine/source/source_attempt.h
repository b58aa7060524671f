// The state of one one-to-one source session: this computer's pointer and keyboard sent to one
// paired peer. Only the attempt's own task reads or writes it, so it needs no lock; the
// forwarding rules and the attempt's event loop both work on it.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "adapter/capabilities.h"
#include "adapter/event.h"
#include "adapter/typing_guard.h"
#include "engine/keyboard/key_pipeline.h"
#include "engine/keyboard/keyboard_negotiation.h"
#include "engine/settings/screen_layout.h"
#include "mouseclient/tracker.h"
#include "store/pair.h"

namespace vrel::engine {

struct SourceAttempt {
  // Fixed for the attempt's life.
  std::string peerID;  // lower case
  store::Pair pair;
  std::string edge;        // where the pointer leaves this screen
  std::string returnEdge;  // where it comes back, on the peer's screen
  ScreenLayout layout;
  LiveSend send;  // the connection's SendInput; a recorder in tests
  std::function<void()> cancel;  // the session's cancel operation

  // The pointer's visits to the peer ("cycles"); cycles are never reused within one connection.
  bool remoteActive = false;
  uint64_t activeCycle = 0;      // 0 while there is no visit
  uint64_t lastClosedCycle = 0;  // the cycle most recently closed from this side
  uint64_t nextCycle = 1;
  bool keyboardPending = false;  // the pointer is back here but typing still goes to the peer

  std::set<std::string> remoteButtons;  // held on the peer
  keymap::UsageSet remoteKeys;          // held on the peer
  adapter::TypingGuard typingGuard;
  mouseclient::RemoteTracker tracker;

  adapter::KeyboardPointerSource* nativeRetention = nullptr;  // none when the adapter lacks it
  bool retentionSupported = false;
  uint16_t copyModifier = adapter::kLeftControlUsage;
  // The mappers, the remembered logical presses and the device-or-rule choice.
  KeyPipeline keys;
  KeyboardNotice notice;
};

}  // namespace vrel::engine
