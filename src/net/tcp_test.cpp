#include "net/tcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/testing_platform.h"
#include "base/testing_special_files.h"
#include "net/net_testing.h"
#include "net/socket_calls.h"

namespace vrel::net {
namespace {

using testing::readExactly;
using testing::tcpPair;
using testing::TestBound;

char buffer[64];

TEST(Tcp, RoundTripAndAddresses) {
  TestBound bound;
  auto pair = tcpPair();
  ASSERT_TRUE(pair.client->write("hello").has_value());
  EXPECT_EQ(readExactly(*pair.server, 5).value(), "hello");
  EXPECT_EQ(pair.client->remoteAddress(), pair.listener->address());
  EXPECT_EQ(pair.server->remoteAddress(), pair.client->localAddress());
  EXPECT_EQ(pair.server->remoteAddress().ip.toString(), "127.0.0.1");

  pair.client->close();
  auto eof = pair.server->read(buffer);
  ASSERT_FALSE(eof.has_value());
  EXPECT_TRUE(eof.error().is(kEndOfStream));
}

TEST(Tcp, CloseFromAnotherThreadWakesBlockedReadAndWrite) {
  TestBound bound;
  auto pair = tcpPair();
  auto reading = std::async(std::launch::async, [&] { return pair.server->read(buffer); });
  std::this_thread::sleep_for(50ms);
  pair.server->close();
  auto r = reading.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(kClosed)) << r.error().text();

  // A writer blocked on a full buffer (the peer never reads) wakes the same way.
  pair = tcpPair();
  std::string chunk(1 << 20, 'x');
  auto writing = std::async(std::launch::async, [&] {
    Result<void> w = ok();
    while (w) w = pair.client->write(chunk);
    return w;
  });
  std::this_thread::sleep_for(100ms);
  pair.client->close();
  auto w = writing.get();
  EXPECT_TRUE(w.error().is(kClosed)) << w.error().text();
  EXPECT_TRUE(pair.client->read(buffer).error().is(kClosed));
}

TEST(Tcp, ReadAndWriteDeadlines) {
  TestBound bound;
  auto pair = tcpPair();
  MonoTime start = systemClock().now();
  pair.server->setReadDeadline(Deadline::after(systemClock(), 100ms));
  auto r = pair.server->read(buffer);
  EXPECT_TRUE(r.error().is(kTimedOut)) << r.error().text();
  EXPECT_GE(systemClock().now() - start, 100ms);

  // A deadline already passed fails even with data waiting; clearing it lets the read through.
  ASSERT_TRUE(pair.client->write("x").has_value());
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(pair.server->read(buffer).error().is(kTimedOut));
  pair.server->setReadDeadline(Deadline::never());
  EXPECT_EQ(readExactly(*pair.server, 1).value(), "x");

  pair.client->setWriteDeadline(Deadline::after(systemClock(), 200ms));
  std::string chunk(1 << 20, 'x');
  Result<void> w = ok();
  while (w) w = pair.client->write(chunk);
  EXPECT_TRUE(w.error().is(kTimedOut)) << w.error().text();
}

TEST(Tcp, CancellationGivesTheContextsError) {
  TestBound bound;
  auto pair = tcpPair();
  CancelSource cancel(Context::background());
  auto reading = std::async(std::launch::async, [&] { return pair.server->read(cancel.context(), buffer); });
  std::this_thread::sleep_for(50ms);
  cancel.cancel();
  auto r = reading.get();
  EXPECT_TRUE(r.error().is(kCancelled)) << r.error().text();

  CancelSource timed(Context::background(), Deadline::after(systemClock(), 50ms));
  auto t = pair.server->read(timed.context(), buffer);
  EXPECT_TRUE(t.error().is(kDeadlineExceeded)) << t.error().text();

  // The connection is still usable after a cancelled read.
  ASSERT_TRUE(pair.client->write("ok").has_value());
  EXPECT_EQ(readExactly(*pair.server, 2).value(), "ok");
}

TEST(Tcp, KeepAliveWhereAsked) {
  TestBound bound;
  auto pair = tcpPair(DialOptions{.keepAlive = true});
  auto option = [](TcpConnection& conn, int level, int name) {
    Socket::Use use = conn.socket().use().value();
    return sys::intOption(use.fd(), level, name).value_or(-1);
  };
  EXPECT_EQ(option(*pair.client, SOL_SOCKET, SO_KEEPALIVE), 1);
#ifndef _WIN32  // Windows takes the probes' timing in one call that it does not report back
  EXPECT_EQ(option(*pair.client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(*pair.client, IPPROTO_TCP, TCP_KEEPINTVL), 30);
#endif
  EXPECT_EQ(option(*pair.server, SOL_SOCKET, SO_KEEPALIVE), 0);
  ASSERT_TRUE(pair.server->setKeepAlive().has_value());
  EXPECT_EQ(option(*pair.server, SOL_SOCKET, SO_KEEPALIVE), 1);
}

TEST(TcpListener, UnspecifiedIPv4ListensOnBothFamilies) {
  TestBound bound;
  auto listener = TcpListener::listen("0.0.0.0:0").value();
  uint16_t port = listener->address().port;
  for (std::string host : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(host);
    auto client = TcpConnection::dial(noContext(), host + ":" + std::to_string(port));
    if (!client && host == "[::1]") GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(client.has_value()) << client.error().text();
    auto server = listener->accept(noContext()).value();
    // IPv4 peers come through as IPv4, not in their mapped IPv6 form.
    EXPECT_EQ(server->remoteAddress().ip.toString(), host == "127.0.0.1" ? "127.0.0.1" : "::1");
  }
}

TEST(TcpListener, CloseAndCancellationEndAccept) {
  TestBound bound;
  auto listener = TcpListener::listen("127.0.0.1:0").value();
  CancelSource cancel(Context::background());
  auto accepting = std::async(std::launch::async, [&] { return listener->accept(cancel.context()); });
  std::this_thread::sleep_for(50ms);
  cancel.cancel();
  EXPECT_TRUE(accepting.get().error().is(kCancelled));

  accepting = std::async(std::launch::async, [&] { return listener->accept(noContext()); });
  std::this_thread::sleep_for(50ms);
  listener->close();
  EXPECT_TRUE(accepting.get().error().is(kClosed));
  EXPECT_FALSE(TcpConnection::dial(noContext(), listener->address().toString()).has_value());
}

TEST(TcpListener, RunningOutOfDescriptorsIsRetried) {
  SKIP_ON_WINDOWS("a process has no descriptor limit to lower there");
  TestBound bound;
  auto listener = TcpListener::listen("127.0.0.1:0").value();
  // The connection waits in the backlog; the kernel completes it without accept().
  auto client = TcpConnection::dial(noContext(), listener->address().toString()).value();
  // Prime this thread's wake descriptor while descriptors are still free.
  CancelSource primed(Context::background(), Deadline::after(systemClock(), 1ms));
  EXPECT_TRUE(client->read(primed.context(), buffer).error().is(kDeadlineExceeded));

  DescriptorSqueeze squeeze;
  // The restoring thread starts before the squeeze: starting a thread may itself need descriptors.
  std::atomic<bool> squeezed{false};
  std::thread restore([&] {
    while (!squeezed) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(150ms);
    squeeze.release();
  });
  EXPECT_TRUE(squeeze.tighten());  // EMFILE from here until the limit is restored
  squeezed = true;
  MonoTime start = systemClock().now();
  auto server = listener->accept(noContext());
  restore.join();
  ASSERT_TRUE(server.has_value()) << server.error().text();
  EXPECT_GE(systemClock().now() - start, 100ms);
  ASSERT_TRUE(client->write("up").has_value());
  EXPECT_EQ(readExactly(**server, 2).value(), "up");
}

TEST(Tcp, DialFailures) {
  TestBound bound;
  auto listener = TcpListener::listen("127.0.0.1:0").value();
  std::string address = listener->address().toString();
  listener.reset();
  auto refused = TcpConnection::dial(noContext(), address);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("dial tcp " + address), std::string::npos) << refused.error().text();
  EXPECT_FALSE(TcpConnection::dial(noContext(), "127.0.0.1").has_value());
  CancelSource cancelled(Context::background());
  cancelled.cancel();
  auto live = TcpListener::listen("127.0.0.1:0").value();
  EXPECT_TRUE(TcpConnection::dial(cancelled.context(), live->address().toString()).error().is(kCancelled));
  EXPECT_FALSE(TcpConnection::dial(noContext(), "127.0.0.1:99999").has_value());
}

}  // namespace
}  // namespace vrel::net
