#include "mousereceiver/session.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "mouseproto/frame.h"
#include "mousereceiver/error_frame.h"
#include "mousereceiver/receiver.h"
#include "net/tls.h"

namespace vrel::mousereceiver {

using mouseproto::frameOf;
using mouseproto::Message;

namespace {

// Only the acknowledging protocol id answers heartbeats.
bool acknowledgesHeartbeats(net::Conn& conn) {
  const auto* tls = dynamic_cast<const net::TlsStream*>(&conn);
  return tls != nullptr && tls->protocol() == mouseproto::ProtocolLive;
}

template <typename Capability>
Capability* offered(adapter::MouseInjector& injector) {
  return dynamic_cast<Capability*>(&injector);
}

// A 128-bit difference brought back into the range of a duration.
Duration saturated(__int128 nanos) {
  constexpr auto lo = std::numeric_limits<Duration::rep>::min();
  constexpr auto hi = std::numeric_limits<Duration::rep>::max();
  return Duration(static_cast<Duration::rep>(nanos < lo ? lo : nanos > hi ? hi : nanos));
}

}  // namespace

Error Session::Handle(const Context& ctx, net::Conn& conn) {
  // A blocked read or write ends at once when the session is stopped.
  CancelCallback closeOnDone = ctx.onDone([&conn] { conn.close(); });
  if (Secret.size() != auth::kSecretSize) return Error(std::string(kShortSecret));
  if (ServerID.size() != auth::kServerIdSize) return Error(std::string(kShortServerID));
  if (Injector == nullptr) return Error(std::string(kNoInjector));

  static NopLogger nopLogger;
  if (Lease <= Duration::zero()) Lease = DefaultLease;
  if (MaximumLag <= Duration::zero()) MaximumLag = DefaultMaximumLag;
  if (MaximumLead <= Duration::zero()) MaximumLead = DefaultMaximumLead;
  if (DrainWindow <= Duration::zero()) DrainWindow = DefaultDrainWindow;
  if (DrainFrames <= 0) DrainFrames = DefaultDrainFrames;
  if (Logger == nullptr) Logger = &nopLogger;
  if (clock == nullptr) clock = &systemClock();

  Receiver receiver(*this, ctx, conn);
  return receiver.run();
}

Receiver::Receiver(Session& session, const Context& ctx, net::Conn& conn)
    : session_(session),
      ctx_(ctx),
      conn_(conn),
      clock_(*session.clock),
      injector_(*session.Injector),
      keyboard_(offered<adapter::KeyboardInjector>(injector_)),
      corrections_(offered<adapter::KeyboardCorrectionInjector>(injector_)),
      cursorIdle_(offered<adapter::CursorIdleInjector>(injector_)),
      pointerResume_(offered<adapter::PointerResumeInjector>(injector_)),
      textKey_(offered<adapter::TextKeyInjector>(injector_)),
      fileDrag_(offered<adapter::FileDragInjector>(injector_)),
      deferredMoves_(offered<adapter::DeferredMoveInjector>(injector_)),
      lines_(conn, mouseproto::MaxFrameSize, LineReader::kDefaultStartBytes),
      heartbeatAcks_(acknowledgesHeartbeats(conn)) {}

Error Receiver::run() {
  Error err = serve();
  // Cancelling closes the connection; say why it was closed.
  if (ctx_.done() && err.is(kClosed)) err = *ctx_.err();
  teardown(err);
  return err;
}

Error Receiver::serve() {
  conn_.setDeadline(Deadline::after(systemClock(), AuthenticationTimeout));
  auto hello = handshake();
  if (!hello) {
    log("authentication_rejected", {{"reason", hello.error().text()}});
    return hello.error();
  }
  if (auto set = injector_.SetReturnEdge(hello->ReturnEdge); !set) {
    return wrap(set.error(), "apply authenticated return edge");
  }
  conn_.setDeadline(Deadline::never());

  const adapter::Screen screen = injector_.Screen();
  if (screen.Width < 1 || screen.Height < 1) return Error("invalid Windows virtual screen geometry");
  Message ready = frameOf("ready");
  ready.ScreenLeft = screen.Left;
  ready.ScreenTop = screen.Top;
  ready.ScreenWidth = screen.Width;
  ready.ScreenHeight = screen.Height;
  ready.Routed = session_.routed_;
  if (auto sent = writeFrame(ready); !sent) return wrap(sent.error(), "send ready");
  authenticated_ = true;
  announced_ = screen;

  if (auto idle = idleCursor(true); !idle) return idle.error();
  log("session_authenticated", {{"screen_width", int64_t{screen.Width}},
                                {"screen_height", int64_t{screen.Height}},
                                {"return_edge", hello->ReturnEdge}});
  return frameLoop();
}

Result<Message> Receiver::handshake() {
  auto hello = readFrame();
  if (!hello) return wrap(hello.error(), "read client hello");
  if (hello->Type != "client_hello") return Error("expected client hello, received " + quote(hello->Type));

  auto serverNonce = randomBytes(auth::kNonceSize);
  if (!serverNonce) return wrap(serverNonce.error(), "generate server nonce");
  Message challenge = frameOf("server_challenge");
  challenge.ServerNonce = base64::encodeRaw(*serverNonce);
  challenge.ServerID = base64::encodeRaw(session_.ServerID);
  if (auto sent = writeFrame(challenge); !sent) return wrap(sent.error(), "send server challenge");

  auto proof = readFrame();
  if (!proof) return wrap(proof.error(), "read client proof");
  if (proof->Type != "client_proof") return Error("expected client proof, received " + quote(proof->Type));

  // Both were checked as Base64 of the right length when their frames were decoded.
  const std::string clientNonce = TRY(base64::decodeRaw(hello->ClientNonce));
  const std::string supplied = TRY(base64::decodeRaw(proof->Proof));
  const std::string expected =
      TRY(auth::Proof(session_.Secret, "client", clientNonce, *serverNonce, session_.ServerID));
  if (!auth::Verify(expected, supplied)) return Error("client authentication proof rejected");

  Message answer = frameOf("server_proof");
  answer.Proof =
      base64::encodeRaw(TRY(auth::Proof(session_.Secret, "server", clientNonce, *serverNonce, session_.ServerID)));
  if (auto sent = writeFrame(answer); !sent) return wrap(sent.error(), "send server proof");

  session_.routed_ = hello->Routed;
  return hello;
}

Error Receiver::frameLoop() {
  for (;;) {
    if (auto err = ctx_.err()) return *err;
    // A move held back for the frames behind it is injected before a read that would wait.
    if (moveDeferred_ && !frameWaiting()) {
      if (auto injected = injectDeferredMove(); !injected) return injected.error();
    }
    conn_.setReadDeadline(Deadline::after(systemClock(), session_.Lease));
    // Read in place: the frame decoded from it keeps its own copies.
    auto line = lines_.nextView();
    if (!line) {
      const Error& err = line.error();
      if (err.is(kEndOfStream)) return err;
      if (err.is(kTimedOut)) {
        log("watchdog_expired",
            {{"lease_ms", int64_t{std::chrono::duration_cast<std::chrono::milliseconds>(session_.Lease).count()}}});
        return wrap(err, "watchdog lease expired");
      }
      return wrap(err, "read input frame");
    }
    auto frame = mouseproto::DecodeLine(*line);
    if (!frame) return wrap(frame.error(), "reject malformed input frame");
    const Message& m = *frame;

    static constexpr std::string_view kInputTypes[] = {
        "enter",        "move",         "button",      "wheel",         "key",
        "text",         "action",       "heartbeat",   "release_all",   "keyboard_hold",
        "pointer_pause", "pointer_resume", "exit"};
    if (std::find(std::begin(kInputTypes), std::end(kInputTypes), m.Type) == std::end(kInputTypes)) {
      return Error(fmt::format("message type {} is not allowed after authentication", quote(m.Type)));
    }
    if (m.Seq != expectedSequence_) {
      return Error(fmt::format("sequence fault: expected {}, received {}", expectedSequence_, m.Seq));
    }
    if (auto timed = checkTiming(m.ClientNanos); !timed) return timed.error();
    if (!epoch_) {
      epoch_ = m.Epoch;
    } else if (m.Epoch != *epoch_) {
      return Error("input epoch changed within an authenticated session");
    }
    if (auto handled = handleFrame(m); !handled) return handled.error();
    ++expectedSequence_;
  }
}

Result<void> Receiver::checkTiming(uint64_t clientNanos) {
  const MonoTime now = clock_.now();
  if (!baseClientNanos_) {
    baseClientNanos_ = clientNanos;
    baseServerTime_ = now;
    lastClientNanos_ = clientNanos;
    return ok();
  }
  if (clientNanos < lastClientNanos_) return Error("client monotonic time moved backwards");
  lastClientNanos_ = clientNanos;
  // How much later than the sender's own clock predicts the frame arrived.
  const __int128 lag = static_cast<__int128>((now - baseServerTime_).count()) -
                       static_cast<__int128>(clientNanos - *baseClientNanos_);
  if (lag > session_.MaximumLag.count()) {
    return Error("stale input event exceeded maximum lag: " + formatDuration(saturated(lag)));
  }
  if (lag < -session_.MaximumLead.count()) {
    return Error("input event monotonic time exceeded maximum lead: " + formatDuration(saturated(-lag)));
  }
  return ok();
}

void Receiver::teardown(const Error& err) {
  (void)injectDeferredMove();
  (void)releaseAll();
  if (authenticated_ && !cleanEnd(err)) {
    Message parting = frameOf("error");
    parting.Code = errorFrameCode(err);
    parting.Detail = errorFrameDetail(err);
    if (auto line = mouseproto::EncodeLine(parting)) {
      std::lock_guard lock(session_.writeMu_);
      conn_.setWriteDeadline(Deadline::after(systemClock(), ErrorFrameWriteTimeout));
      (void)conn_.write(*line);
    }
  }
  conn_.close();
  log("session_closed", {{"pressed_buttons_after_release", int64_t{injector_.PressedCount()}},
                         {"pressed_keys_after_release", int64_t{pressedKeyCount()}},
                         {"error", err.text()}});
}

Result<void> Receiver::writeFrame(const Message& m) {
  const std::string line = TRY(mouseproto::EncodeLine(m));
  std::lock_guard lock(session_.writeMu_);
  conn_.setWriteDeadline(Deadline::after(systemClock(), FrameWriteTimeout));
  return conn_.write(line);
}

Result<Message> Receiver::readFrame() {
  const std::string line = TRY(lines_.next());
  return mouseproto::DecodeLine(line);
}

void Receiver::log(std::string_view name, const Fields& fields) { session_.Logger->Event(name, fields); }

}  // namespace vrel::mousereceiver
