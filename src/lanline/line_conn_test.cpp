#include "lanline/line_conn.h"

#include <gtest/gtest.h>

#include <thread>

#include "lanline/tls_loopback.h"

namespace vrel::lanline {
namespace {

using testing::connect;
using testing::makeIdentity;

constexpr std::string_view kProtocol = "vrel-sync-command/4";

testing::TlsPair tlsPair() {
  static const auto alice = makeIdentity("Alice");
  static const auto bob = makeIdentity("Bob");
  auto pair = connect(alice, bob, std::string(kProtocol));
  EXPECT_TRUE(pair) << pair.error().text();
  return std::move(pair).value();
}

TEST(LineConn, CarriesLinesBothWaysAndDropsCarriageReturns) {
  auto pair = tlsPair();
  const Context ctx = Context::background();
  LineConn client(*pair.client, ctx, 64, 3s);
  LineConn server(*pair.server, ctx, 64, 3s);
  ASSERT_TRUE(client.writeFrame("{\"a\":1}\r\n\n{\"b\":2}\n"));
  EXPECT_EQ(server.readLine().value(), "{\"a\":1}");
  EXPECT_EQ(server.readLine().value(), "");
  EXPECT_EQ(server.readLine().value(), "{\"b\":2}");
  ASSERT_TRUE(server.writeFrame("last without feed"));
  pair.server->close();
  EXPECT_EQ(client.readLine().value(), "last without feed");
  EXPECT_TRUE(client.readLine().error().is(kEndOfStream));
}

TEST(LineConn, LimitCountsTheLineFeed) {
  auto pair = tlsPair();
  const Context ctx = Context::background();
  LineConn client(*pair.client, ctx, 8, 3s);
  LineConn server(*pair.server, ctx, 8, 3s);
  ASSERT_TRUE(client.writeFrame("1234567\n12345678\n"));
  EXPECT_EQ(server.readLine().value(), "1234567");
  EXPECT_TRUE(server.readLine().error().is(ErrLineTooLong));
}

TEST(LineConn, WriteToAPeerThatDoesNotReadEndsAtItsDeadline) {
  auto pair = tlsPair();
  const Context ctx = Context::background();
  LineConn client(*pair.client, ctx, 64, 100ms);
  const auto start = systemClock().now();
  auto written = client.writeFrame(std::string(64 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is(kTimedOut)) << written.error().text();
  // Bounded, not hung: a loaded machine or a sanitizer build still needs seconds to fill the buffers.
  EXPECT_LT(systemClock().now() - start, 30s);
}

TEST(LineConn, EndedContextWakesABlockedRead) {
  auto pair = tlsPair();
  CancelSource cancel(Context::background());
  LineConn server(*pair.server, cancel.context(), 64, 3s);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.cancel();
  });
  auto line = server.readLine();
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(kCancelled)) << line.error().text();
}

TEST(LineConn, KeepsItsOwnHandleOfAContextPassedAsATemporary) {
  auto pair = tlsPair();
  CancelSource cancel(Context::background());
  LineConn client(*pair.client, Context(cancel.context()), 64, 3s);
  LineConn server(*pair.server, Context(cancel.context()), 64, 3s);
  ASSERT_TRUE(client.writeFrame("ping\n"));
  EXPECT_EQ(server.readLine().value(), "ping");
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.cancel();
  });
  auto line = server.readLine();
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(kCancelled)) << line.error().text();
}

}  // namespace
}  // namespace vrel::lanline
