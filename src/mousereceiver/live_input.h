// The injector of one target session on the node: the input adapter, plus what the node must
// know or change on the way (the time of the last interactive input, the user's scroll factor,
// native drags with the driving peer) and fixed answers where the adapter lacks an ability.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "adapter/injector.h"
#include "adapter/mouse.h"
#include "base/result.h"

namespace vrel::mousereceiver {

inline constexpr std::string_view kNoNativeKeyboard = "clavier natif indisponible";
inline constexpr std::string_view kNoNativeText = "texte natif indisponible";
inline constexpr std::string_view kNoNativeAction = "commande native indisponible";
inline constexpr std::string_view kNoPointerResume = "pointer resume unsupported";

// What the injector asks of the node it runs in. Called from the session's task.
class LiveInputHost {
 public:
  virtual ~LiveInputHost() = default;
  // Stamps the wall-clock time of the last interactive input.
  virtual void noteInteractiveInput() = 0;
  // The user's factor on injected wheel amounts.
  virtual double scrollScale() = 0;
  // Ends a native drag under way with `peerID`, before the input is released.
  virtual void cancelNativeDragWith(std::string_view peerID) = 0;
  // Enters the target role at fraction `y` carrying the drag `id` that `peerID` offered.
  virtual Result<void> enterFileDrag(std::string_view peerID, double y, std::string_view id) = 0;
};

// `value` times `scale` plus the carried `remainder`, clamped to 32 bits and truncated toward
// zero; the fraction left over is carried in `remainder`. A scale of exactly 0 counts as 1.
int32_t scaledScroll(int32_t value, double& remainder, double scale);

// One per target session, so the scroll remainders start at zero for each. Abilities of the
// adapter are asked for on every call, never cached.
class LiveInput final : public adapter::MouseInjector,
                        public adapter::KeyboardInjector,
                        public adapter::KeyboardCorrectionInjector,
                        public adapter::TextKeyInjector,
                        public adapter::CursorIdleInjector,
                        public adapter::PointerResumeInjector,
                        public adapter::FileDragInjector,
                        public adapter::DeferredMoveInjector {
 public:
  // `mouse` and `host` outlive the injector; `peerID` is the driving computer's device id.
  LiveInput(adapter::Mouse& mouse, LiveInputHost& host, std::string peerID);

  Result<void> Button(std::string_view name, bool down) override;
  Result<void> Enter(double y) override;
  Result<adapter::Leave> Move(int32_t dx, int32_t dy) override;
  // Where the adapter cannot defer a move, it is injected at once.
  Result<adapter::Leave> MoveDeferred(int32_t dx, int32_t dy) override;
  Result<void> InjectDeferredMove() override;
  int PressedCount() override;
  Result<void> ReleaseAll() override;
  ::vrel::adapter::Screen Screen() override;
  Result<void> SetReturnEdge(std::string_view edge) override;
  Result<void> Wheel(int32_t vertical, int32_t horizontal) override;

  Result<void> Key(uint16_t usage, bool down, bool repeat) override;
  int PressedKeyCount() override;
  Result<void> ReleaseAllKeys() override;

  Result<void> Action(std::string_view name) override;
  Result<void> Text(std::string_view text) override;
  Result<void> TextKey(std::string_view text, uint16_t usage) override;

  Result<void> SetCursorIdle(bool idle) override;
  Result<void> ResumePointer(double y) override;
  Result<void> EnterFileDrag(double y, std::string_view id) override;

 private:
  adapter::Mouse& mouse_;
  LiveInputHost& host_;
  const std::string peerID_;
  std::mutex mu_;          // the two remainders only; never held while the adapter works
  double vertical_ = 0;    // wheel fractions carried to the next amount
  double horizontal_ = 0;
};

}  // namespace vrel::mousereceiver
