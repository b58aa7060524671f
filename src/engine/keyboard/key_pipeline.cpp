#include "engine/keyboard/key_pipeline.h"

namespace vrel::engine {

Result<void> sendKeyOutputs(const LiveSend& send, uint64_t cycle, const KeyOutputs& translated) {
  for (const keymap::Output& out : translated.outputs) {
    if (!out.Action.empty() || !out.Text.empty()) {
      const bool action = !out.Action.empty();
      TRY(send(action ? "action" : "text", [&](mouseproto::Message& m) {
        m.Cycle = cycle;
        m.Text = out.Text;
        m.Action = out.Action;
        if (!action && translated.textKeyUsage) m.KeyUsage = out.Usage;
      }));
      continue;
    }
    TRY(send("key", [&](mouseproto::Message& m) {
      m.Cycle = cycle;
      m.KeyUsage = out.Usage;
      m.Down = out.Down;
      m.Repeat = out.Repeat;
    }));
  }
  return ok();
}

KeyPipeline::KeyPipeline(const KeyboardState& keyboards, std::string peerID, std::string localPlatform,
                         std::string peerPlatform, KeyCapture* capture)
    : keyboards_(keyboards),
      peerID_(std::move(peerID)),
      localPlatform_(std::move(localPlatform)),
      capture_(capture),
      mapper_(localPlatform_, peerPlatform),
      deviceMapper_(peerPlatform),
      deviceMode_(keyboards_.remote(peerID_).has_value()) {}

bool KeyPipeline::pass(const adapter::Event& key) { return capture_ == nullptr || !capture_->captureSourceKey(key); }

void KeyPipeline::atBoundary(const keymap::UsageSet& heldOnPeer) {
  deviceMode_ = keyboards_.modeAtBoundary(peerID_, heldOnPeer, deviceMode_);
}

KeyOutputs KeyPipeline::translate(const adapter::Event& key, const store::Configuration& settings) {
  if (deviceMode_) {
    if (auto peer = keyboards_.remote(peerID_)) return translateDevice(key, settings, *peer);
  }
  return KeyOutputs{.outputs = mapper_.Handle(key.KeyUsage, key.Down, key.Repeat, settings.KeyboardProfile,
                                              settings.KeyboardOverrides, settings.KeyboardRules)};
}

KeyOutputs KeyPipeline::translateDevice(const adapter::Event& key, const store::Configuration& settings,
                                        const KeyboardDevice& peer) {
  uint16_t logical = 0;
  if (auto pressed = logicalPresses_.find(key.KeyUsage); pressed != logicalPresses_.end()) {
    logical = pressed->second;
  } else {
    logical = settings.DeviceKeyboard.Logical(key.KeyUsage, localPlatform_);
  }
  if (key.Down) {
    logicalPresses_[key.KeyUsage] = logical;
  } else {
    logicalPresses_.erase(key.KeyUsage);
  }
  return KeyOutputs{.outputs = deviceMapper_.Handle(logical, key.Down, key.Repeat, peer.Profile),
                    .textKeyUsage = peer.TextKeyIdentity};
}

void KeyPipeline::reset() {
  mapper_.Reset();
  deviceMapper_.Reset();
  logicalPresses_.clear();
  if (capture_ != nullptr) capture_->resetKeyboardCapture();
}

}  // namespace vrel::engine
