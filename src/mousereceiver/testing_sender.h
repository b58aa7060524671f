// A sender played frame by frame over a real connection, for the receiver tests, and the rig
// that puts it in front of a Session with recording fakes behind it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/proof.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/lines.h"
#include "mouseproto/frame.h"
#include "mouseproto/testing_frames.h"
#include "mousereceiver/live_input.h"
#include "mousereceiver/testing_fakes.h"
#include "mousereceiver/testing_loopback.h"

namespace vrel::mousereceiver::testing {

using mouseproto::frameOf;
using mouseproto::Message;

inline const std::string kPeer = "0123456789abcdef0123456789abcdef";

class ScriptedSender {
 public:
  explicit ScriptedSender(std::unique_ptr<net::TlsStream> stream)
      : stream_(std::move(stream)), lines_(*stream_, mouseproto::MaxFrameSize) {}

  Result<Message> read() {
    stream_->setReadDeadline(Deadline::after(systemClock(), 5s));
    auto line = TRY(lines_.next());
    return mouseproto::DecodeLine(line);
  }
  Result<void> sendRaw(std::string_view line) {
    stream_->setWriteDeadline(Deadline::after(systemClock(), 5s));
    return stream_->write(line);
  }
  void send(const Message& m) {
    auto line = mouseproto::EncodeLine(m);
    ASSERT_TRUE(line) << line.error().text();
    ASSERT_TRUE(sendRaw(*line));
  }
  void close() { stream_->close(); }

  void sendHello(bool routed, const std::string& edge = "left") {
    clientNonce = randomBytes(32).value();
    Message hello = frameOf("client_hello");
    hello.ClientNonce = base64::encodeRaw(clientNonce);
    hello.ReturnEdge = edge;
    hello.Routed = routed;
    send(hello);
  }
  // The client's half of the handshake; the receiver's "ready".
  Result<Message> authenticate(bool routed = false, const std::string& edge = "left") {
    sendHello(routed, edge);
    Message challenge = TRY(read());
    if (challenge.Type != "server_challenge") return Error("got " + challenge.Type);
    serverNonce = base64::decodeRaw(challenge.ServerNonce).value();
    serverID = base64::decodeRaw(challenge.ServerID).value();
    Message proof = frameOf("client_proof");
    proof.Proof = base64::encodeRaw(auth::Proof(kSecret, "client", clientNonce, serverNonce, serverID).value());
    send(proof);
    Message answer = TRY(read());
    if (answer.Type != "server_proof") return Error("got " + answer.Type);
    const std::string expected = auth::Proof(kSecret, "server", clientNonce, serverNonce, serverID).value();
    if (!auth::Verify(expected, base64::decodeRaw(answer.Proof).value())) return Error("server proof rejected");
    return read();
  }

  // One numbered input frame of `type`, the smallest valid one unless `mutate` changes it.
  void input(std::string_view type, uint64_t cycle, const std::function<void(Message&)>& mutate = {}) {
    Message m = mouseproto::testing::validFrame(std::string(type));
    m.Epoch = mouseproto::testing::kEpoch;
    m.Seq = seq++;
    m.ClientNanos = nanos;
    m.Cycle = cycle;
    if (mutate) mutate(m);
    send(m);
  }
  // Returns once the receiver has handled every frame sent so far (acknowledging protocol).
  void sync(uint64_t cycle) {
    input("heartbeat", cycle);
    auto ack = read();
    ASSERT_TRUE(ack) << ack.error().text();
    ASSERT_EQ(ack->Type, "heartbeat_ack");
  }
  // Reads to the end of the connection; the receiver's "error" frame if it sent one.
  std::optional<Message> errorFrame() {
    for (auto m = read(); m; m = read()) {
      if (m->Type == "error") return *m;
    }
    return std::nullopt;
  }

  uint64_t seq = 1;
  uint64_t nanos = 1'000'000'000;
  std::string clientNonce;
  std::string serverNonce;
  std::string serverID;

 private:
  std::unique_ptr<net::TlsStream> stream_;
  LineReader lines_;
};

// A session over the node's live injector on a recording adapter (or the bare adapter alone),
// timed by a manual clock, served on loopback and dialled by a scripted sender.
struct Rig {
  struct Options {
    bool bareInjector = false;
    std::string protocol = std::string(mouseproto::ProtocolLive);
    std::function<void(Session&)> configure = {};
    LoopbackReceiver::ServeOn serveOn = {};
  };

  Rig() : Rig(Options{}) {}
  explicit Rig(Options options) : bareInjector(options.bareInjector) {
    session.Secret = kSecret;
    session.ServerID = receiverServerID();
    session.Injector = options.bareInjector ? static_cast<adapter::MouseInjector*>(&bare) : &live;
    session.Logger = &logger;
    session.clock = &clock;
    if (options.configure) options.configure(session);
    receiver.emplace(session,
                     std::vector<std::string>{std::string(mouseproto::ProtocolLive), std::string(mouseproto::Protocol)},
                     std::move(options.serveOn));
    sender.emplace(dialReceiver(receiver->address(), {options.protocol}));
  }

  // The handshake, expected to succeed.
  Message ready(bool routed = false) {
    auto r = sender->authenticate(routed);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : Message{};
  }
  // The calls the adapter saw, from the first "enter" on.
  std::vector<std::string> visitCalls() const {
    std::vector<std::string> out;
    bool entered = false;
    for (const std::string& call : (bareInjector ? bare : mouse).log.calls()) {
      entered = entered || call.starts_with("enter");
      if (entered) out.push_back(call);
    }
    return out;
  }
  // The receiver's "error" frame and what Handle returned.
  std::pair<std::optional<Message>, Error> end() {
    std::optional<Message> frame = sender->errorFrame();
    return {frame, receiver->wait()};
  }

  const bool bareInjector;
  FakeFullMouse mouse;
  FakeMouse bare;
  FakeHost host;
  LiveInput live{mouse, host, kPeer};
  ManualClock clock;
  RecordingLogger logger;
  Session session;
  std::optional<LoopbackReceiver> receiver;
  std::optional<ScriptedSender> sender;
};

}  // namespace vrel::mousereceiver::testing
