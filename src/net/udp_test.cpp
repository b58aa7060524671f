#include "net/udp.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "net/interfaces.h"
#include "base/testing_platform.h"
#include "net/net_testing.h"
#include "net/socket_calls.h"

namespace vrel::net {
namespace {

using testing::TestBound;

int socketOption(UdpSocket& s, int name) {
  Socket::Use use = s.socket().use().value();
  return sys::intOption(use.fd(), SOL_SOCKET, name).value_or(-1);
}

TEST(Udp, DatagramsWithSenderAndCut) {
  TestBound bound;
  auto a = UdpSocket::listen("127.0.0.1:0").value();
  auto b = UdpSocket::listen("127.0.0.1:0").value();
  ASSERT_TRUE(a->writeTo(noContext(), "announce", b->localAddress()).has_value());
  char buf[1025];
  Datagram got = b->readFrom(noContext(), buf).value();
  EXPECT_EQ(std::string_view(buf, got.size), "announce");
  EXPECT_EQ(got.from, a->localAddress());

  // A datagram longer than the buffer fills it; the caller sees that it was too long.
  ASSERT_TRUE(a->writeTo(noContext(), std::string(1100, 'x'), b->localAddress()).has_value());
  EXPECT_EQ(b->readFrom(noContext(), buf).value().size, sizeof buf);

  EXPECT_FALSE(a->writeTo(noContext(), "x", SocketAddress{IPAddress::parse("::1").value(), 9}).has_value());
}

TEST(Udp, DeadlineCancellationAndClose) {
  TestBound bound;
  auto s = UdpSocket::listen("127.0.0.1:0").value();
  char buf[16];
  s->setReadDeadline(Deadline::after(systemClock(), 50ms));
  EXPECT_TRUE(s->readFrom(noContext(), buf).error().is(kTimedOut));
  s->setReadDeadline(Deadline::never());

  CancelSource cancel(Context::background());
  auto reading = std::async(std::launch::async, [&] { return s->readFrom(cancel.context(), buf); });
  std::this_thread::sleep_for(30ms);
  cancel.cancel();
  EXPECT_TRUE(reading.get().error().is(kCancelled));

  reading = std::async(std::launch::async, [&] { return s->readFrom(noContext(), buf); });
  std::this_thread::sleep_for(30ms);
  s->close();
  EXPECT_TRUE(reading.get().error().is(kClosed));
}

TEST(Udp, BroadcastAndBufferSizes) {
  auto s = UdpSocket::listen("0.0.0.0:0").value();
  EXPECT_EQ(socketOption(*s, SO_BROADCAST), 0);
  ASSERT_TRUE(s->setBroadcast(true).has_value());
  ASSERT_TRUE(s->setReceiveBuffer(65536).has_value());
  ASSERT_TRUE(s->setSendBuffer(16384).has_value());
  EXPECT_EQ(socketOption(*s, SO_BROADCAST), 1);
  // Linux reports twice the size asked, for its own bookkeeping.
  const int reported = kWindowsBuild ? 1 : 2;
  EXPECT_EQ(socketOption(*s, SO_RCVBUF), reported * 65536);
  EXPECT_EQ(socketOption(*s, SO_SNDBUF), reported * 16384);
  s->close();
  EXPECT_TRUE(s->setBroadcast(true).error().is(kClosed));
}

TEST(Interfaces, SubnetBroadcast) {
  struct Case {
    const char* ip;
    int prefix;
    const char* broadcast;  // nullptr: none
  };
  const Case cases[] = {
      {"192.168.1.20", 24, "192.168.1.255"}, {"10.0.0.5", 8, "10.255.255.255"},
      {"172.16.5.4", 12, "172.31.255.255"},  {"10.1.2.3", 32, "10.1.2.3"},
      {"10.1.2.3", 0, "255.255.255.255"},    {"::ffff:192.168.0.9", 30, "192.168.0.11"},
      {"fe80::1", 64, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    auto got = InterfaceAddress{IPAddress::parse(c.ip).value(), c.prefix}.broadcast();
    if (c.broadcast == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      EXPECT_EQ(got.value().toString(), c.broadcast);
    }
  }
}

TEST(Interfaces, LoopbackIsListed) {
  auto list = interfaces().value();
  auto lo = std::find_if(list.begin(), list.end(), [](const Interface& i) { return i.loopback; });
  ASSERT_NE(lo, list.end());
  EXPECT_TRUE(lo->up);
  auto v4 = std::find_if(lo->addresses.begin(), lo->addresses.end(), [](const InterfaceAddress& a) { return a.ip.is4(); });
  ASSERT_NE(v4, lo->addresses.end());
  EXPECT_EQ(v4->ip.toString(), "127.0.0.1");
  EXPECT_EQ(v4->prefixLength, 8);
}

}  // namespace
}  // namespace vrel::net
