// The sending side of one live input connection: dials the paired receiver, proves the pair
// secret both ways, then streams numbered, time-stamped input frames and reads the replies.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/lines.h"
#include "base/result.h"
#include "mouseclient/receiver_error.h"
#include "mouseproto/message.h"
#include "net/tls.h"

namespace vrel::mouseclient {

// On the acknowledging protocol a receiver silent this long is taken as gone.
inline constexpr Duration PeerReplyTimeout = 3s;
inline constexpr Duration DefaultDialTimeout = 5s;
// Every frame written has this long to leave.
inline constexpr Duration FrameWriteTimeout = 2s;

// A routed session was asked for and the receiver is too old to confirm it.
inline constexpr std::string_view kRoutedUnavailable = "mode multi-ordinateurs indisponible : mettez ce poste à jour";

struct Config {
  bool Routed = false;     // the sender alone decides when the pointer comes back
  std::string Address;     // "host:port" of the receiver
  std::string Secret;      // the 32-byte pair secret
  std::string ReturnEdge;  // the receiver's edge through which the pointer comes back
  Duration DialTimeout{0};  // bound on each phase: connect, TLS, authentication; 0 or less: 5 s
  // Carries this node's certificate and pins the receiver's; Dial works on a copy.
  std::optional<net::TlsClientConfig> TLSConfig;
  // How long Receive waits for a reply on the acknowledging protocol; tests shorten it.
  Duration ReplyTimeout = PeerReplyTimeout;
};

struct Dialed;

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one input frame of `type`, numbered and time-stamped; `mutate` fills the type's own
  // keys. Any task may send: numbering and writing are one step, so frames leave in order. A
  // number is used up even when its write fails.
  Result<void> SendInput(std::string_view type, const std::function<void(mouseproto::Message&)>& mutate = {});

  // Sends frames for a task that must never wait for the receiver (the capture's hook
  // thread), holding the connection's writing while it lives.
  class ImmediateSender {
   public:
    // As Connection::SendInput, but what the socket does not take now stays for Flush.
    Result<void> SendInput(std::string_view type, const std::function<void(mouseproto::Message&)>& mutate = {});
    // Some bytes wait for Flush.
    bool Held() const { return held_; }

   private:
    friend class Connection;
    ImmediateSender(Connection& connection, std::unique_lock<std::mutex> lock)
        : connection_(&connection), lock_(std::move(lock)) {}
    Connection* connection_;
    std::unique_lock<std::mutex> lock_;
    bool held_ = false;
  };
  // None while another task writes or bytes of earlier frames still wait for the socket.
  std::optional<ImmediateSender> SendWithoutWaiting();
  // Sends what immediate sends left for the socket, waiting as SendInput does.
  Result<void> Flush();

  // The next "leave" from the receiver; acknowledgements are checked and consumed here. One
  // task only. An "error" frame comes back as an ErrReceiver error.
  Result<mouseproto::Message> Receive();

  // Ends the connection; blocked SendInput and Receive calls fail. Safe from any task; a later
  // call reports kClosed.
  Result<void> Close();

  // The receiver acknowledges heartbeats ("vrel-sync-mouse/5-live").
  bool heartbeatAcks() const { return heartbeatAcks_; }

 private:
  friend Result<Dialed> Dial(const Context& ctx, const Config& config);
  Connection(std::unique_ptr<net::TlsStream> conn, std::string epoch, Duration replyTimeout);

  // The client's half of the pair-secret handshake, up to the receiver's "ready".
  Result<mouseproto::Message> authenticate(const Config& config);
  Result<void> writeFrame(const mouseproto::Message& frame);
  // The next input frame of `type` as a line, numbered and time-stamped; under writeMu_.
  Result<std::string> nextInputLine(std::string_view type, const std::function<void(mouseproto::Message&)>& mutate);
  Result<mouseproto::Message> readFrame();

  const bool heartbeatAcks_;
  const std::unique_ptr<net::TlsStream> conn_;
  LineReader scanner_;
  const std::string epoch_;
  const Duration replyTimeout_;
  const MonoTime started_;
  std::mutex writeMu_;
  uint64_t nextSeq_ = 1;        // under writeMu_
  uint64_t nextServerSeq_ = 1;  // the reading task's
  std::atomic<bool> closed_{false};
};

struct Dialed {
  std::unique_ptr<Connection> connection;
  mouseproto::Message ready;  // the receiver's screen bounds and "routed", as it sent them
};

// Connects, authenticates and waits for "ready". `ctx` bounds only the dial; on failure nothing
// stays open.
Result<Dialed> Dial(const Context& ctx, const Config& config);

}  // namespace vrel::mouseclient
