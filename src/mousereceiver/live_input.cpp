#include "mousereceiver/live_input.h"

#include <algorithm>
#include <cmath>

#include "adapter/capabilities.h"

namespace vrel::mousereceiver {

namespace {

template <typename Capability>
Capability* offered(adapter::Mouse& mouse) {
  return dynamic_cast<Capability*>(&mouse);
}

}  // namespace

int32_t scaledScroll(int32_t value, double& remainder, double scale) {
  if (scale == 0) scale = 1;
  double x = static_cast<double>(value) * scale + remainder;
  // A factor that is not a number would make the conversion below undefined.
  if (std::isnan(x)) x = 0;
  x = std::clamp(x, -2147483648.0, 2147483647.0);
  const auto whole = static_cast<int32_t>(x);
  remainder = x - whole;
  return whole;
}

LiveInput::LiveInput(adapter::Mouse& mouse, LiveInputHost& host, std::string peerID)
    : mouse_(mouse), host_(host), peerID_(std::move(peerID)) {}

Result<void> LiveInput::Button(std::string_view name, bool down) { return mouse_.Button(name, down); }

Result<void> LiveInput::Enter(double y) { return mouse_.Enter(y); }

Result<adapter::Leave> LiveInput::Move(int32_t dx, int32_t dy) {
  host_.noteInteractiveInput();
  return mouse_.Move(dx, dy);
}

Result<adapter::Leave> LiveInput::MoveDeferred(int32_t dx, int32_t dy) {
  auto* deferring = offered<adapter::DeferredMoveInjector>(mouse_);
  if (deferring == nullptr) return Move(dx, dy);
  host_.noteInteractiveInput();
  return deferring->MoveDeferred(dx, dy);
}

Result<void> LiveInput::InjectDeferredMove() {
  auto* deferring = offered<adapter::DeferredMoveInjector>(mouse_);
  return deferring != nullptr ? deferring->InjectDeferredMove() : ok();
}

int LiveInput::PressedCount() { return mouse_.PressedCount(); }

Result<void> LiveInput::ReleaseAll() {
  host_.cancelNativeDragWith(peerID_);
  return mouse_.ReleaseAll();
}

adapter::Screen LiveInput::Screen() { return mouse_.Screen(); }

Result<void> LiveInput::SetReturnEdge(std::string_view edge) { return mouse_.SetReturnEdge(edge); }

Result<void> LiveInput::Wheel(int32_t vertical, int32_t horizontal) {
  host_.noteInteractiveInput();
  int32_t v = 0;
  int32_t h = 0;
  {
    std::lock_guard lock(mu_);
    const double scale = host_.scrollScale();
    v = scaledScroll(vertical, vertical_, scale);
    h = scaledScroll(horizontal, horizontal_, scale);
  }
  if (v == 0 && h == 0) return ok();
  return mouse_.Wheel(v, h);
}

Result<void> LiveInput::Key(uint16_t usage, bool down, bool repeat) {
  host_.noteInteractiveInput();
  auto* keyboard = offered<adapter::KeyboardInjector>(mouse_);
  if (keyboard == nullptr) return Error(std::string(kNoNativeKeyboard));
  return keyboard->Key(usage, down, repeat);
}

int LiveInput::PressedKeyCount() {
  auto* keyboard = offered<adapter::KeyboardInjector>(mouse_);
  return keyboard != nullptr ? keyboard->PressedKeyCount() : 0;
}

Result<void> LiveInput::ReleaseAllKeys() {
  auto* keyboard = offered<adapter::KeyboardInjector>(mouse_);
  return keyboard != nullptr ? keyboard->ReleaseAllKeys() : ok();
}

Result<void> LiveInput::Action(std::string_view name) {
  auto* corrections = offered<adapter::KeyboardCorrectionInjector>(mouse_);
  if (corrections == nullptr) return Error(std::string(kNoNativeAction));
  return corrections->Action(name);
}

Result<void> LiveInput::Text(std::string_view text) {
  auto* corrections = offered<adapter::KeyboardCorrectionInjector>(mouse_);
  if (corrections == nullptr) return Error(std::string(kNoNativeText));
  return corrections->Text(text);
}

Result<void> LiveInput::TextKey(std::string_view text, uint16_t usage) {
  auto* textKey = offered<adapter::TextKeyInjector>(mouse_);
  if (textKey == nullptr) return Text(text);
  return textKey->TextKey(text, usage);
}

Result<void> LiveInput::SetCursorIdle(bool idle) {
  auto* cursor = offered<adapter::CursorIdle>(mouse_);
  return cursor != nullptr ? cursor->SetCursorIdle(idle) : ok();
}

Result<void> LiveInput::ResumePointer(double y) {
  auto* resume = offered<adapter::PointerResume>(mouse_);
  if (resume == nullptr) return Error(std::string(kNoPointerResume));
  return resume->ResumePointer(y);
}

Result<void> LiveInput::EnterFileDrag(double y, std::string_view id) { return host_.enterFileDrag(peerID_, y, id); }

}  // namespace vrel::mousereceiver
