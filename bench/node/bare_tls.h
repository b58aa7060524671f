// The bare limits of the network side: a TLS 1.3 echo between the same two endpoints and with
// the same pinned certificates as the system's channels, and nothing else on the way.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "identity/identity.h"
#include "measure.h"
#include "net/tcp.h"
#include "net/tls.h"

namespace vrel::bench {

inline constexpr std::string_view kEchoProtocol = "vrel-bench-echo";
// One way only: the server keeps each line's time of arrival and answers nothing.
inline constexpr std::string_view kLinesProtocol = "vrel-bench-lines";
// A bare stream: the client sends the count of bytes to follow (8 bytes, little-endian) and the
// bytes; the server reads and drops them, then answers one byte.
inline constexpr std::string_view kSinkProtocol = "vrel-bench-sink";
// Room for the largest clipboard text with its time stamp.
inline constexpr size_t kMaxEchoLine = 8u << 20;

// Echoes every line it reads. A line starts with its sending time (monotonic nanoseconds),
// so the server also keeps how long each line took to arrive. On kLinesProtocol it only keeps
// that time; on kSinkProtocol it takes a bare stream instead.
class EchoServer {
 public:
  static Result<std::unique_ptr<EchoServer>> start(const identity::Identity& identity, const std::string& host);
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  ~EchoServer();

  int port() const { return port_; }
  // The one-way times of the lines read since the last call.
  std::vector<Nanos> takeLatencies();

 private:
  EchoServer() = default;
  void acceptLoop();
  void serve(std::unique_ptr<net::TcpConnection> tcp);
  // Keeps each line's one-way time; with `answer`, sends the line back.
  void lines(net::TlsStream& stream, bool answer);
  void sink(net::TlsStream& stream);

  const identity::Identity* identity_ = nullptr;
  std::unique_ptr<net::TcpListener> listener_;
  CancelSource stop_{Context::background()};
  int port_ = 0;
  std::mutex mu_;
  std::vector<Nanos> latencies_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A client of the echo server at `address`, presenting `own` and pinning `serverFingerprint`.
Result<std::unique_ptr<net::TlsStream>> dialEcho(const identity::Identity& own, const std::string& serverFingerprint,
                                                 const std::string& address,
                                                 std::string_view protocol = kEchoProtocol);

// A line of `size` bytes (line feed included) that starts with the time `sentAt`.
std::string stampedLine(Nanos sentAt, size_t size);

}  // namespace vrel::bench
