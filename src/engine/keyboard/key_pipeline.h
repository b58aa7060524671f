// The road of every key that a session sends to another computer: the keyboard workshop's
// capture may take it first; then, at an input boundary, the path is chosen; then the key is
// translated along the device path (logical keys through both device keyboards) or the rule
// path (the configured profile, overrides and correction rules). A session keeps one pipeline
// per peer and calls its steps in this order, doing its own bookkeeping in between.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "adapter/event.h"
#include "engine/keyboard/keyboard_negotiation.h"
#include "engine/keyboard/keyboard_state.h"
#include "keymap/device_mapper.h"
#include "keymap/mapper.h"
#include "store/configuration.h"

namespace vrel::engine {

// The keyboard workshop's capture of source keys.
class KeyCapture {
 public:
  virtual ~KeyCapture() = default;
  // True when the capture takes the key: it is not sent.
  virtual bool captureSourceKey(const adapter::Event& key) = 0;
  // Forgets the keys it took, so that a release lost between cycles never swallows a key.
  virtual void resetKeyboardCapture() = 0;
};

// What one key becomes for the peer.
struct KeyOutputs {
  std::vector<keymap::Output> outputs;
  bool textKeyUsage = false;  // "text" frames carry the usage of their key
};

// Sends what one key became, in order, in the visit `cycle`: an "action" frame for an
// action, a "text" frame for a text, else a "key" frame. The first failed send is returned.
Result<void> sendKeyOutputs(const LiveSend& send, uint64_t cycle, const KeyOutputs& translated);

class KeyPipeline {
 public:
  // `capture` may be null: then no workshop capture runs and every key passes. The state,
  // and the capture when given, outlive the pipeline.
  KeyPipeline(const KeyboardState& keyboards, std::string peerID, std::string localPlatform, std::string peerPlatform,
              KeyCapture* capture = nullptr);

  // First step: false when the workshop's capture took the key.
  bool pass(const adapter::Event& key);
  // Second step: the path for this key, given the keys held on the peer before it.
  void atBoundary(const keymap::UsageSet& heldOnPeer);
  // Last step: the key along the chosen path, with the settings read for this key.
  KeyOutputs translate(const adapter::Event& key, const store::Configuration& settings);

  // At every start and end of an input cycle: both mappers, the remembered logical keys and
  // the capture's taken keys are forgotten.
  void reset();

  bool deviceMode() const { return deviceMode_; }
  const std::string& peerID() const { return peerID_; }

 private:
  KeyOutputs translateDevice(const adapter::Event& key, const store::Configuration& settings,
                             const KeyboardDevice& peer);

  const KeyboardState& keyboards_;
  const std::string peerID_;
  const std::string localPlatform_;
  KeyCapture* const capture_;
  keymap::Mapper mapper_;
  keymap::DeviceMapper deviceMapper_;
  bool deviceMode_;
  // The logical usage each held physical key went down as, so its release matches its press
  // even when the local profile changed meanwhile.
  std::map<uint16_t, uint16_t> logicalPresses_;
};

}  // namespace vrel::engine
