#include "engine/keyboard/keyboard_negotiation.h"

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/task.h"
#include "base/utf8.h"
#include "base/waiter.h"
#include "mouseclient/connection.h"

namespace vrel::engine {

Result<void> negotiateKeyboardWithHeartbeat(const Context& parent, const std::function<Result<void>()>& heartbeat,
                                            const std::function<void(const Context&)>& fetch) {
  if (auto err = parent.err()) return *err;
  TRY(heartbeat());

  CancelSource derived(parent);
  const Context& ctx = derived.context();
  std::optional<Error> failed;  // written by the heartbeat task only, read after it is joined
  std::thread beats([&] {
    const auto fail = [&](Error err) {
      failed = std::move(err);
      derived.cancel();
    };
    runGuarded(
        "keyboard_heartbeat",
        [&] {
          const Clock& clock = ctx.clock();
          MonoTime next = clock.now() + kNegotiationHeartbeat;
          while (waitFirst({&ctx}, Deadline::at(next), clock) != 0) {
            if (auto beat = heartbeat(); !beat) return fail(beat.error());
            next += kNegotiationHeartbeat;
          }
        },
        [&](std::string_view name, std::string_view what) { fail(Error(fmt::format("{} panicked: {}", name, what))); });
  });

  fetch(ctx);
  derived.cancel();
  beats.join();
  if (failed) return *failed;
  if (auto err = parent.err()) return *err;
  return ok();
}

std::string_view holdOwner(std::string_view owner) {
  size_t end = 0;
  while (end < owner.size()) {
    const utf8::Decoded d = utf8::decode(owner.substr(end));
    if (!d.valid || end + d.size > kMaxHoldOwnerBytes) break;
    end += d.size;
  }
  return owner.substr(0, end);
}

Result<void> KeyboardNotice::send(const LiveSend& live, uint64_t cycle, std::string_view owner) {
  if (cycle == 0) return ok();
  owner = holdOwner(owner);
  const MonoTime now = clock_->now();
  if (cycle == cycle_ && owner == owner_ && (owner.empty() || now - sent_ < kHoldNoticeRepeat)) return ok();
  if (cycle != cycle_ && owner.empty()) {
    cycle_ = cycle;
    owner_.clear();
    return ok();
  }
  TRY(live("keyboard_hold", [&](mouseproto::Message& m) {
    m.Cycle = cycle;
    m.Down = !owner.empty();
    m.Text = std::string(owner);
  }));
  owner_ = std::string(owner);
  cycle_ = cycle;
  sent_ = now;
  return ok();
}

Result<void> KeyboardNotice::send(mouseclient::Connection& connection, uint64_t cycle, std::string_view owner) {
  return send([&](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) {
    return connection.SendInput(type, fill);
  }, cycle, owner);
}

}  // namespace vrel::engine
