// The receiving end of one live input connection on the computer being controlled: the
// receiver's half of the pair-secret handshake, "ready" with this screen, then every input
// frame checked for numbering, timing, epoch and visit before it drives the injector.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "adapter/injector.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "mousereceiver/logger.h"
#include "net/conn.h"

namespace vrel::mousereceiver {

inline constexpr Duration AuthenticationTimeout = 5s;
inline constexpr Duration DefaultLease = 1500ms;
inline constexpr Duration DefaultMaximumLag = 500ms;
inline constexpr Duration DefaultMaximumLead = 250ms;
inline constexpr Duration DefaultDrainWindow = 2s;
inline constexpr int64_t DefaultDrainFrames = 4096;
// Every frame this side writes has this long to leave.
inline constexpr Duration FrameWriteTimeout = 2s;
// The parting "error" frame may not hold up the end of the session longer than this.
inline constexpr Duration ErrorFrameWriteTimeout = 150ms;

inline constexpr std::string_view kShortSecret = "receiver refuses to run without a 32-byte pairing secret";
inline constexpr std::string_view kShortServerID = "receiver refuses to run without a 16-byte server id";
inline constexpr std::string_view kNoInjector = "receiver requires a mouse injector";
inline constexpr std::string_view kScreenSizeChanged = "screen size changed";

// Serves one connection: Handle fills in the defaults and keeps per-connection state here.
struct Session {
  std::string Secret;    // the pair secret, 32 bytes
  std::string ServerID;  // the first 16 bytes of this node's certificate fingerprint
  // Longest silence between two frames; 0 or less: DefaultLease.
  Duration Lease{0};
  // How much later, or earlier, than its time stamp predicts a frame may arrive; 0 or less:
  // the defaults.
  Duration MaximumLag{0};
  Duration MaximumLead{0};
  // Late frames of a closed visit are dropped quietly for this long and this many; 0 or less:
  // the defaults.
  Duration DrainWindow{0};
  int64_t DrainFrames = 0;
  // Required; the caller keeps it alive while Handle runs.
  adapter::MouseInjector* Injector = nullptr;
  // Optional; none means NopLogger.
  mousereceiver::Logger* Logger = nullptr;
  // Times the frames' arrival and the drain; the system clock when unset. Connection
  // deadlines always follow the system clock.
  const vrel::Clock* clock = nullptr;
  // The sender sizes its model of this screen from "ready" alone: when watched, a change of the
  // screen's size ends the session at the next heartbeat, and the sender's next connection
  // carries the new size in its own "ready".
  bool WatchScreenSize = false;

  // Runs the whole session on the calling task until it ends and says why: end of stream when
  // the sender closed cleanly, the context's error once it was cancelled, else the fault. The
  // connection is closed on return unless a configuration check refused to start. Heartbeats
  // are acknowledged only when `conn` is a TLS stream that negotiated ProtocolLive.
  Error Handle(const Context& ctx, net::Conn& conn);

  // Whether the sender asked for, and got, a routed session.
  bool routed() const { return routed_; }

 private:
  friend class Receiver;
  bool routed_ = false;
  std::mutex writeMu_;
};

}  // namespace vrel::mousereceiver
