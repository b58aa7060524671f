// Helpers shared by the network tests: loopback pairs and a bound on each test's time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "base/clock.h"
#include "net/tcp.h"

namespace vrel::net::testing {

// Ends the test binary when a test runs past its bound, so a hang fails fast.
class TestBound {
 public:
  explicit TestBound(Duration bound = 10s);
  ~TestBound();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

struct TcpPair {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<TcpConnection> client;
  std::unique_ptr<TcpConnection> server;
};
// A listener on 127.0.0.1 and one connection through it.
TcpPair tcpPair(DialOptions options = {});

// Reads exactly `n` bytes (with the connection's own deadlines).
Result<std::string> readExactly(Conn& conn, size_t n);

}  // namespace vrel::net::testing
