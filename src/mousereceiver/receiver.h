// The state of one served connection and the steps of its life; used by Session::Handle only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/lines.h"
#include "base/result.h"
#include "mouseproto/message.h"
#include "mousereceiver/session.h"
#include "net/conn.h"

namespace vrel::mousereceiver {

class Receiver {
 public:
  // `session` has passed its checks and holds its defaults.
  Receiver(Session& session, const Context& ctx, net::Conn& conn);

  // Serves the connection, tears it down and returns why it ended.
  Error run();

 private:
  // Handshake, "ready", then frames until the first fault.
  Error serve();
  Result<mouseproto::Message> handshake();
  Error frameLoop();
  Result<void> checkTiming(uint64_t clientNanos);
  void teardown(const Error& err);

  // Handling by type (frames.cpp).
  Result<void> handleFrame(const mouseproto::Message& m);
  Result<void> enter(const mouseproto::Message& m);
  Result<void> move(const mouseproto::Message& m);
  Result<void> button(const mouseproto::Message& m);
  Result<void> wheel(const mouseproto::Message& m);
  Result<void> key(const mouseproto::Message& m);
  Result<void> correction(const mouseproto::Message& m);
  Result<void> heartbeat(const mouseproto::Message& m);
  // Fails when the screen's size is no longer the one "ready" announced and the session is
  // asked to watch it.
  Result<void> checkScreenSize();
  Result<void> releaseAllFrame(const mouseproto::Message& m);
  Result<void> keyboardHold(const mouseproto::Message& m);
  Result<void> pointerPause(const mouseproto::Message& m);
  Result<void> pointerResume(const mouseproto::Message& m);
  Result<void> sourceExit(const mouseproto::Message& m);

  // True when the next frame is already here: reading it waits for nothing.
  bool frameWaiting();
  Result<void> injectDeferredMove();
  // True when the frame of `cycle` is a late frame of the closed visit and was dropped.
  Result<bool> drained(uint64_t cycle);
  Result<void> releaseAll();
  int pressedKeyCount();
  Result<void> idleCursor(bool idle);
  // The visit is over: its late frames drain from now on.
  void closeVisit();
  Result<void> acknowledge();
  Result<void> writeFrame(const mouseproto::Message& m);
  Result<mouseproto::Message> readFrame();
  void log(std::string_view name, const Fields& fields = {});

  Session& session_;
  const Context& ctx_;
  net::Conn& conn_;
  const Clock& clock_;
  adapter::MouseInjector& injector_;
  adapter::KeyboardInjector* const keyboard_;
  adapter::KeyboardCorrectionInjector* const corrections_;
  adapter::CursorIdleInjector* const cursorIdle_;
  adapter::PointerResumeInjector* const pointerResume_;
  adapter::TextKeyInjector* const textKey_;
  adapter::FileDragInjector* const fileDrag_;
  adapter::DeferredMoveInjector* const deferredMoves_;
  LineReader lines_;

  bool authenticated_ = false;
  bool moveDeferred_ = false;  // a move placed the pointer and waits to be injected
  adapter::Screen announced_;  // in "ready"
  const bool heartbeatAcks_;
  uint64_t expectedSequence_ = 1;
  uint64_t serverSequence_ = 1;
  std::optional<std::string> epoch_;
  std::optional<uint64_t> baseClientNanos_;
  MonoTime baseServerTime_{};
  uint64_t lastClientNanos_ = 0;
  uint64_t nextCycle_ = 1;
  uint64_t activeCycle_ = 0;
  bool active_ = false;
  bool pointerPaused_ = false;
  uint64_t closedCycle_ = 0;
  std::optional<MonoTime> drainStarted_;
  int64_t drainFrames_ = 0;
};

}  // namespace vrel::mousereceiver
