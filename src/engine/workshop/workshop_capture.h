// The workshop's capture as the sessions' key pipelines reach it.
#pragma once

#include <functional>

#include "engine/keyboard/key_pipeline.h"

namespace vrel::engine {

class WorkshopCapture final : public KeyCapture {
 public:
  WorkshopCapture(std::function<bool(const adapter::Event&)> take, std::function<void()> reset)
      : take_(std::move(take)), reset_(std::move(reset)) {}
  bool captureSourceKey(const adapter::Event& key) override { return take_(key); }
  void resetKeyboardCapture() override { reset_(); }

 private:
  std::function<bool(const adapter::Event&)> take_;
  std::function<void()> reset_;
};

}  // namespace vrel::engine
