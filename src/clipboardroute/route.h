// The keyboard-route event: a named manual-reset event, signalled exactly while this
// computer's keystrokes are sent to another computer. The node creates and sets it; its
// clipboard agent opens it to learn whether a paste keystroke is local.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "win/kernel_objects.h"

namespace vrel::clipboardroute {

// "Local\VrelDariro.KeyboardRemote.<pid>" in UTF-16.
std::u16string eventName(uint32_t processId);

// A handle on the event; an empty Flag stands for no event: its operations do nothing and it
// reports the input as not local.
class Flag {
 public:
  Flag() = default;
  Flag(Flag&& other) noexcept;
  Flag& operator=(Flag&& other) noexcept;
  ~Flag();

  explicit operator bool() const { return handle_ != win::HANDLE{}; }
  // Signalled while input goes to another computer; failures of the call are ignored.
  void Set(bool remote);
  // True while the input is local (the event is not signalled).
  bool Local();
  void Close();

 private:
  friend Result<Flag> Create(win::NamedEvents& events, uint32_t processId);
  friend Result<Flag> Open(win::NamedEvents& events, uint32_t parentProcessId);
  Flag(win::NamedEvents& events, win::HANDLE handle) : events_(&events), handle_(handle) {}
  win::NamedEvents* events_ = nullptr;
  win::HANDLE handle_{};
};

// The node's side: creates the event non-signalled, or opens it when it exists already.
Result<Flag> Create(win::NamedEvents& events, uint32_t processId);
// The agent's side: opens the event of its parent node for waiting only.
Result<Flag> Open(win::NamedEvents& events, uint32_t parentProcessId);

}  // namespace vrel::clipboardroute
