// What a live-input session drives on the computer it controls: the pointer, the keyboard and
// the keyboard corrections. The adapter implements these for the target role; the live-input
// receiver, which sits above the adapter, drives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::adapter {

// A screen's bounds in pixels; the virtual desktop may start at negative coordinates.
struct Screen {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const Screen&) const = default;
};

// Result of a target move: whether the pointer pushes out through the return edge, and where
// along that edge (0..1).
struct Leave {
  bool ShouldLeave = false;
  double Y = 0;
  bool operator==(const Leave&) const = default;
};

class MouseInjector {
 public:
  virtual ~MouseInjector() = default;
  virtual Result<void> Button(std::string_view name, bool down) = 0;
  virtual Result<void> Enter(double y) = 0;
  virtual Result<Leave> Move(int32_t dx, int32_t dy) = 0;
  virtual int PressedCount() = 0;
  virtual Result<void> ReleaseAll() = 0;
  virtual ::vrel::adapter::Screen Screen() = 0;
  virtual Result<void> SetReturnEdge(std::string_view edge) = 0;
  virtual Result<void> Wheel(int32_t vertical, int32_t horizontal) = 0;
};

class KeyboardInjector {
 public:
  virtual ~KeyboardInjector() = default;
  virtual Result<void> Key(uint16_t usage, bool down, bool repeat) = 0;
  virtual int PressedKeyCount() = 0;
  virtual Result<void> ReleaseAllKeys() = 0;
};

class KeyboardCorrectionInjector {
 public:
  virtual ~KeyboardCorrectionInjector() = default;
  virtual Result<void> Action(std::string_view name) = 0;
  virtual Result<void> Text(std::string_view text) = 0;
};

// Moves whose injection can wait for the next move: a receiver that already holds the frames
// behind a move places the pointer where each takes it and injects only where the last one
// does. Each injected move costs the system a fixed amount however near the next one comes
// (under Wine, requests to its server), so a receiver that fell behind catches up.
class DeferredMoveInjector {
 public:
  virtual ~DeferredMoveInjector() = default;
  // Moves as Move does, leaving the injection to InjectDeferredMove.
  virtual Result<Leave> MoveDeferred(int32_t dx, int32_t dy) = 0;
  // Injects the pointer where the moves deferred since the last injection took it; nothing
  // when none waits.
  virtual Result<void> InjectDeferredMove() = 0;
};

// Single-operation abilities that a session looks for on its injector and skips, or refuses
// the frame, when they are missing.
class CursorIdleInjector {
 public:
  virtual ~CursorIdleInjector() = default;
  // Hides this computer's cursor while the peer's pointer is not moving it; false shows it.
  virtual Result<void> SetCursorIdle(bool idle) = 0;
};

class PointerResumeInjector {
 public:
  virtual ~PointerResumeInjector() = default;
  // Brings a paused pointer back at fraction `y` of the return edge.
  virtual Result<void> ResumePointer(double y) = 0;
};

class TextKeyInjector {
 public:
  virtual ~TextKeyInjector() = default;
  // Types `text` as the key `usage` stands for.
  virtual Result<void> TextKey(std::string_view text, uint16_t usage) = 0;
};

class FileDragInjector {
 public:
  virtual ~FileDragInjector() = default;
  // The pointer arrives at fraction `y` of the return edge carrying the offered drag `id`.
  virtual Result<void> EnterFileDrag(double y, std::string_view id) = 0;
};

}  // namespace vrel::adapter
