// An adapter for tests that passes every pointer operation to the adapter it wraps and offers
// none of its other abilities; a test overrides only what it changes.
#pragma once

#include <memory>

#include "adapter/mouse.h"

namespace vrel::engine::testing {

class ForwardingMouse : public adapter::Mouse {
 public:
  explicit ForwardingMouse(std::unique_ptr<adapter::Mouse> inner) : inner_(std::move(inner)) {}
  Result<void> Button(std::string_view name, bool down) override { return inner_->Button(name, down); }
  Result<void> Enter(double y) override { return inner_->Enter(y); }
  Result<adapter::Leave> Move(int32_t dx, int32_t dy) override { return inner_->Move(dx, dy); }
  int PressedCount() override { return inner_->PressedCount(); }
  Result<void> ReleaseAll() override { return inner_->ReleaseAll(); }
  adapter::Screen Screen() override { return inner_->Screen(); }
  Result<void> SetReturnEdge(std::string_view edge) override { return inner_->SetReturnEdge(edge); }
  Result<void> Wheel(int32_t vertical, int32_t horizontal) override { return inner_->Wheel(vertical, horizontal); }
  Result<void> Close() override { return inner_->Close(); }
  Result<void> ReturnLocal(double y) override { return inner_->ReturnLocal(y); }
  Result<std::shared_ptr<adapter::EventQueue>> StartSource(const Context& ctx, std::string_view edge) override {
    return inner_->StartSource(ctx, edge);
  }
  Result<void> StopSource() override { return inner_->StopSource(); }

 protected:
  adapter::Mouse& inner() { return *inner_; }

 private:
  std::unique_ptr<adapter::Mouse> inner_;
};

}  // namespace vrel::engine::testing
