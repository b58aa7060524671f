// What the tests of the source side give the forwarding rules and the group's routing, and
// how they read back what went out: captured events of each kind, and the frames a live
// connection would send, numbered and checked.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "adapter/event.h"
#include "base/encoding.h"
#include "mouseproto/message.h"

namespace vrel::engine::testing {

// A captured event of `type`; the helpers below fill what their type carries.
inline adapter::Event captured(std::string type) {
  adapter::Event e;
  e.Type = std::move(type);
  return e;
}
inline adapter::Event move(int32_t dx, int32_t dy = 0) {
  adapter::Event e = captured("move");
  e.DX = dx;
  e.DY = dy;
  return e;
}
inline adapter::Event button(std::string name, bool down) {
  adapter::Event e = captured("button");
  e.Button = std::move(name);
  e.Down = down;
  return e;
}
inline adapter::Event wheel(int32_t vertical, int32_t horizontal) {
  adapter::Event e = captured("wheel");
  e.Vertical = vertical;
  e.Horizontal = horizontal;
  return e;
}
inline adapter::Event key(uint16_t usage, bool down) {
  adapter::Event e = captured("key");
  e.KeyUsage = usage;
  e.Down = down;
  return e;
}
inline adapter::Event retained(bool here) {
  adapter::Event e = captured("keyboard_retention");
  e.Down = here;
  return e;
}

// The frame the live connection's SendInput would write as its `seq`-th: the envelope set,
// the rest filled in by `fill`; a frame the channel refuses fails the test.
inline mouseproto::Message liveFrame(std::string_view type, uint64_t seq,
                                     const std::function<void(mouseproto::Message&)>& fill) {
  mouseproto::Message m = mouseproto::frameOf(type);
  m.Seq = seq;
  m.ClientNanos = seq;
  m.Epoch = base64::encodeRaw(std::string(mouseproto::EpochBytes, 'e'));
  if (fill) fill(m);
  if (auto valid = m.Validate(); !valid) ADD_FAILURE() << "invalid " << type << ": " << valid.error().text();
  return m;
}

}  // namespace vrel::engine::testing
