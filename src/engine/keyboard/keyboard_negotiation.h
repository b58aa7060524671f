// What a sharing session does on its live input channel for the keyboard: fetch the peer's
// keyboard while heartbeats keep the channel alive, and tell the peer whose keyboard is held
// ("keyboard_hold").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "mouseproto/message.h"

namespace vrel::mouseclient {
class Connection;
}

namespace vrel::engine {

inline constexpr Duration kNegotiationHeartbeat = 300ms;
inline constexpr Duration kHoldNoticeRepeat = 1s;
inline constexpr size_t kMaxHoldOwnerBytes = 256;

// Runs `fetch` under a child of `parent` while a heartbeat goes out at once and then every
// 300 ms. A failed heartbeat cancels the fetch and is returned; otherwise the parent's error
// when it ended. A fetch that fails is no failure here.
Result<void> negotiateKeyboardWithHeartbeat(const Context& parent, const std::function<Result<void>()>& heartbeat,
                                            const std::function<void(const Context&)>& fetch);

// Sends one live input frame of a type, its own keys filled in by the function: the shape of
// SendInput of the live connection.
using LiveSend =
    std::function<Result<void>(std::string_view type, const std::function<void(mouseproto::Message&)>& fill)>;

// The longest prefix of `owner` that is valid UTF-8 and at most 256 bytes long.
std::string_view holdOwner(std::string_view owner);

// The sender side of "keyboard_hold" for one live connection: a named owner is repeated at
// most once a second, an empty one is never repeated, and a new cycle without an owner is
// only noted.
class KeyboardNotice {
 public:
  explicit KeyboardNotice(const Clock& clock = systemClock()) : clock_(&clock) {}

  // Nothing for cycle 0. The send's error is returned; a failed send is not remembered.
  Result<void> send(const LiveSend& live, uint64_t cycle, std::string_view owner);
  Result<void> send(mouseclient::Connection& connection, uint64_t cycle, std::string_view owner);
  // A hold was announced and not yet let go.
  bool holding() const { return !owner_.empty(); }

 private:
  const Clock* clock_;
  std::string owner_;  // last owner sent
  uint64_t cycle_ = 0;  // the cycle it was sent for
  MonoTime sent_{};
};

}  // namespace vrel::engine
