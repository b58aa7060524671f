// Abilities beyond Mouse that callers find by asking the adapter (dynamic_cast), using an
// operation only when the adapter offers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/event.h"
#include "appkeys/rule.h"
#include "base/result.h"

namespace vrel::adapter {

// Keeps the keyboard on the peer while the pointer is back here, and lets it go later.
class KeyboardPointerSource {
 public:
  virtual ~KeyboardPointerSource() = default;
  virtual Result<void> FinishKeyboardRetention() = 0;
  virtual Result<void> ReturnPointerLocal(std::string_view edge, double y, bool keepKeyboard) = 0;
  // False while this computer's own typing still holds the keyboard on the peer.
  virtual Result<bool> TryFinishKeyboardRetention() = 0;
};

// Takes a captured move on the capture's own thread; false leaves it to the source queue.
using MoveConsumer = std::function<bool(const Event&)>;

// Hands the pointer moves of the running capture straight to a consumer on the capture's own
// thread while the source queue is empty, sparing the wake-up of the thread that reads the
// queue. The consumer runs with no lock of the adapter held and must never wait.
class DirectMoves {
 public:
  virtual ~DirectMoves() = default;
  // For the capture running now, until it ends; null hands every move to the queue again.
  virtual void SetMoveConsumer(std::shared_ptr<const MoveConsumer> consumer) = 0;
};

// A group driver brings the pointer back at any edge of this screen.
class GroupSource {
 public:
  virtual ~GroupSource() = default;
  virtual Result<void> ReturnLocalAt(std::string_view edge, double y) = 0;
};

class FileDragSource {
 public:
  virtual ~FileDragSource() = default;
  virtual Result<void> BeginFileDrag(std::string_view id, std::string_view edge, double minimum,
                                     double maximum) = 0;
};

class FileDragTarget {
 public:
  virtual ~FileDragTarget() = default;
  // The injected pointer in virtual-desktop pixels, x then y.
  virtual std::pair<double, double> FileDragPosition() = 0;
  virtual Result<void> StartFileDragTarget(uint64_t windowID) = 0;
};

class CrossingKeySource {
 public:
  virtual ~CrossingKeySource() = default;
  virtual Result<void> SetCrossingKey(uint16_t usage) = 0;
};

// Blocks chosen keys while a chosen program has the foreground. The error of a refused
// list is the French text the user sees.
class ApplicationKeys {
 public:
  virtual ~ApplicationKeys() = default;
  virtual Result<void> SetApplicationKeyRules(const std::vector<appkeys::Rule>& rules) = 0;
};

// The target role's wish to hide the cursor while the peer's pointer rests here.
class CursorIdle {
 public:
  virtual ~CursorIdle() = default;
  virtual Result<void> SetCursorIdle(bool idle) = 0;
};

class PointerResume {
 public:
  virtual ~PointerResume() = default;
  virtual Result<void> ResumePointer(double y) = 0;
};

// Told the platform of the computer that the pointer has just entered.
class PointerDestination {
 public:
  virtual ~PointerDestination() = default;
  virtual void ConfirmPointerDestination(std::string_view platform) = 0;
};

}  // namespace vrel::adapter
