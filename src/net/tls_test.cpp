#include "net/tls.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "base/lines.h"
#include "net/net_testing.h"
#include "net/receive_ahead.h"
#include "net/test_certificate.h"

namespace vrel::net {
namespace {

using testing::makeTestCertificate;
using testing::readExactly;
using testing::TestBound;
using testing::TestCertificate;

inline constexpr ErrorKind ErrPinMismatch{"peer TLS certificate fingerprint mismatch"};

const TestCertificate& serverCert() {
  static const TestCertificate cert = makeTestCertificate("server");
  return cert;
}
const TestCertificate& clientCert() {
  static const TestCertificate cert = makeTestCertificate("client");
  return cert;
}
TlsCertificate tlsCertificate(const TestCertificate& c) { return TlsCertificate::fromDer({c.der}, c.keyPkcs8).value(); }

Result<void> acceptAll(const std::vector<std::string>&) { return ok(); }

TlsClientConfig clientConfig(std::vector<std::string> protocols, bool withCertificate = true) {
  TlsClientConfig config;
  if (withCertificate) config.certificate = tlsCertificate(clientCert());
  config.protocols = std::move(protocols);
  config.verifyPeer = acceptAll;
  config.handshakeTimeout = 5s;
  return config;
}

TlsServerConfig serverConfig(std::vector<std::string> protocols) {
  return TlsServerConfig{.certificate = tlsCertificate(serverCert()),
                         .protocols = std::move(protocols),
                         .verifyPeer = {},
                         .handshakeTimeout = 5s};
}

struct Handshakes {
  Result<std::unique_ptr<TlsStream>> client;
  Result<std::unique_ptr<TlsStream>> server;
};

Handshakes handshake(const TlsClientConfig& client, const TlsServerConfig& server) {
  auto tcp = testing::tcpPair();
  auto serving = std::async(std::launch::async, [&] { return TlsStream::server(noContext(), std::move(tcp.server), server); });
  Handshakes out{TlsStream::client(noContext(), std::move(tcp.client), client), Error("not run")};
  // A client refused after its own handshake ended leaves the server waiting for nothing more.
  out.server = serving.get();
  return out;
}

const std::vector<std::string> kServerProtocols{"vrel-sync-pair/3", "vrel-sync-mouse/5-live", "vrel-sync-mouse/5"};

TEST(Tls, HandshakeCertificatesAndKeyingMaterial) {
  TestBound bound;
  std::vector<std::string> seenByClient;
  TlsClientConfig client = clientConfig({"vrel-sync-mouse/5-live"});
  client.verifyPeer = [&](const std::vector<std::string>& chain) {
    seenByClient = chain;
    return ok();
  };
  auto [c, s] = handshake(client, serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value()) << c.error().text();
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(seenByClient, std::vector<std::string>{serverCert().der});
  EXPECT_EQ((*c)->peerCertificates(), std::vector<std::string>{serverCert().der});
  EXPECT_EQ((*s)->peerCertificates(), std::vector<std::string>{clientCert().der});
  EXPECT_EQ((*c)->version(), kTls13Version);
  EXPECT_EQ((*s)->version(), kTls13Version);
  EXPECT_EQ((*c)->protocol(), "vrel-sync-mouse/5-live");
  EXPECT_EQ((*s)->protocol(), "vrel-sync-mouse/5-live");

  std::string label = "EXPORTER-vrel-test-binding";
  std::string fromClient = (*c)->exportKeyingMaterial(label, "", 32).value();
  EXPECT_EQ(fromClient.size(), 32u);
  EXPECT_EQ(fromClient, (*s)->exportKeyingMaterial(label, "", 32).value());
  EXPECT_NE(fromClient, (*c)->exportKeyingMaterial(label, "other context", 32).value());
  EXPECT_NE(fromClient, (*c)->exportKeyingMaterial("EXPORTER-other", "", 32).value());

  ASSERT_TRUE((*c)->write("hello\n").has_value());
  LineReader lines(**s, 1024);
  EXPECT_EQ(lines.next().value(), "hello");
  ASSERT_TRUE((*s)->write("ready").has_value());
  EXPECT_EQ(readExactly(**c, 5).value(), "ready");

  // Another connection binds to other keying material.
  auto [c2, s2] = handshake(client, serverConfig(kServerProtocols));
  ASSERT_TRUE(c2.has_value());
  EXPECT_NE(fromClient, (*c2)->exportKeyingMaterial(label, "", 32).value());
}

TEST(Tls, ApplicationProtocolNegotiation) {
  TestBound bound;
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    std::optional<std::string> negotiated;  // nullopt: both handshakes fail
  };
  const Case cases[] = {
      {"server order wins", {"vrel-sync-mouse/5", "vrel-sync-mouse/5-live"}, "vrel-sync-mouse/5-live"},
      {"one known among unknown", {"x-unknown", "vrel-sync-pair/3"}, "vrel-sync-pair/3"},
      {"only unknown ids", {"x-unknown", "h2"}, std::nullopt},
      {"none offered", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [client, server] = handshake(clientConfig(c.offered), serverConfig(kServerProtocols));
    if (!c.negotiated) {
      EXPECT_FALSE(client.has_value());
      EXPECT_FALSE(server.has_value());
      continue;
    }
    ASSERT_TRUE(client.has_value()) << client.error().text();
    ASSERT_TRUE(server.has_value()) << server.error().text();
    EXPECT_EQ((*client)->protocol(), *c.negotiated);
    EXPECT_EQ((*server)->protocol(), *c.negotiated);
  }
}

TEST(Tls, ServersSharingACertificateEachChooseFromTheirOwnProtocols) {
  TestBound bound;
  const TlsCertificate shared = tlsCertificate(serverCert());
  const auto serving = [&](std::string protocol) {
    return TlsServerConfig{.certificate = shared, .protocols = {std::move(protocol)}, .verifyPeer = {}, .handshakeTimeout = 5s};
  };
  const TlsServerConfig pairConfig = serving("vrel-sync-pair/3");
  const TlsServerConfig mouseConfig = serving("vrel-sync-mouse/5");
  auto pairTcp = testing::tcpPair();
  auto mouseTcp = testing::tcpPair();
  // Both handshakes are under way together, each with its own list.
  auto pairServer = std::async(std::launch::async, [&] { return TlsStream::server(noContext(), std::move(pairTcp.server), pairConfig); });
  auto mouseServer = std::async(std::launch::async, [&] { return TlsStream::server(noContext(), std::move(mouseTcp.server), mouseConfig); });
  auto mouseClient = TlsStream::client(noContext(), std::move(mouseTcp.client), clientConfig({"vrel-sync-mouse/5"}));
  auto pairClient = TlsStream::client(noContext(), std::move(pairTcp.client), clientConfig({"vrel-sync-pair/3"}));
  ASSERT_TRUE(mouseClient.has_value()) << mouseClient.error().text();
  ASSERT_TRUE(pairClient.has_value()) << pairClient.error().text();
  EXPECT_EQ((*mouseClient)->protocol(), "vrel-sync-mouse/5");
  EXPECT_EQ((*pairClient)->protocol(), "vrel-sync-pair/3");
  auto pairServed = pairServer.get();
  auto mouseServed = mouseServer.get();
  ASSERT_TRUE(pairServed.has_value() && mouseServed.has_value());
  EXPECT_EQ((*pairServed)->protocol(), "vrel-sync-pair/3");
  EXPECT_EQ((*mouseServed)->protocol(), "vrel-sync-mouse/5");
}

TEST(Tls, VerificationHookChoosesTheHandshakeError) {
  TestBound bound;
  TlsClientConfig client = clientConfig({"vrel-sync-pair/3"});
  client.verifyPeer = [](const std::vector<std::string>&) -> Result<void> {
    return Error::of(ErrPinMismatch);
  };
  auto [c, s] = handshake(client, serverConfig(kServerProtocols));
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().is(ErrPinMismatch));
  EXPECT_EQ(c.error().text(), "peer TLS certificate fingerprint mismatch");
  EXPECT_FALSE(s.has_value());

  // The server's hook sees the client's certificate and can refuse it the same way.
  TlsServerConfig server = serverConfig(kServerProtocols);
  std::vector<std::string> seenByServer;
  server.verifyPeer = [&](const std::vector<std::string>& chain) -> Result<void> {
    seenByServer = chain;
    return Error("expected one peer certificate");
  };
  auto [c2, s2] = handshake(clientConfig({"vrel-sync-pair/3"}), server);
  ASSERT_FALSE(s2.has_value());
  EXPECT_EQ(s2.error().text(), "expected one peer certificate");
  EXPECT_EQ(seenByServer, std::vector<std::string>{clientCert().der});
  if (c2) {
    // TLS 1.3 ends the client's handshake first; it learns of the refusal on its first read.
    char buf[8];
    EXPECT_FALSE((*c2)->read(buf).has_value());
  }
}

TEST(Tls, HookSeesTheWholeChainAsSent) {
  TestBound bound;
  std::vector<std::string> seen;
  TlsClientConfig client = clientConfig({"vrel-sync-pair/3"});
  client.verifyPeer = [&](const std::vector<std::string>& chain) -> Result<void> {
    seen = chain;
    if (chain.size() != 1) return Error("expected one peer leaf certificate, received " + std::to_string(chain.size()));
    return ok();
  };
  TlsServerConfig server = serverConfig(kServerProtocols);
  server.certificate = TlsCertificate::fromDer({serverCert().der, clientCert().der}, serverCert().keyPkcs8).value();
  auto [c, s] = handshake(client, server);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().text(), "expected one peer leaf certificate, received 2");
  EXPECT_EQ(seen, (std::vector<std::string>{serverCert().der, clientCert().der}));
}

TEST(Tls, ClientCertificateIsRequestedNotRequired) {
  TestBound bound;
  bool hookCalled = false;
  TlsServerConfig server = serverConfig(kServerProtocols);
  server.verifyPeer = [&](const std::vector<std::string>&) {
    hookCalled = true;
    return ok();
  };
  auto [c, s] = handshake(clientConfig({"vrel-sync-pair/3"}, false), server);
  ASSERT_TRUE(c.has_value()) << c.error().text();
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_TRUE((*s)->peerCertificates().empty());
  EXPECT_FALSE(hookCalled);
}

TEST(Tls, TwoWritersOneReaderKeepFramesWhole) {
  TestBound bound(30s);
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  TlsStream& client = **c;
  TlsStream& server = **s;
  constexpr int kFrames = 300;
  auto writer = [&](char id) {
    for (int i = 0; i < kFrames; ++i) {
      // Sizes from a few bytes to several TLS records, so writes wait on a full socket.
      std::string frame = std::string(1, id) + ":" + std::to_string(i) + ":" + std::string((i * 7919) % 40000, id) + "\n";
      if (!client.write(frame)) return false;
    }
    return true;
  };
  // The client also reads (the server's acknowledgements) while two tasks write.
  std::atomic<bool> acksDone{false};
  auto ackReader = std::async(std::launch::async, [&] {
    LineReader lines(client, 64);
    int acks = 0;
    while (acks < 2 * kFrames) {
      if (!lines.next()) break;
      ++acks;
    }
    acksDone = true;
    return acks;
  });
  auto a = std::async(std::launch::async, writer, 'a');
  auto b = std::async(std::launch::async, writer, 'b');

  std::this_thread::sleep_for(100ms);  // let the writers fill the socket first
  LineReader lines(server, 64 * 1024);
  std::map<char, int> next{{'a', 0}, {'b', 0}};
  for (int n = 0; n < 2 * kFrames; ++n) {
    auto got = lines.next();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    const std::string& line = *got;
    ASSERT_GE(line.size(), 2u);
    char id = line[0];
    size_t colon = line.find(':', 2);
    ASSERT_NE(colon, std::string::npos);
    int seq = std::stoi(line.substr(2, colon - 2));
    ASSERT_EQ(seq, next[id]) << "frame out of order from " << id;
    std::string body = line.substr(colon + 1);
    ASSERT_EQ(body, std::string((seq * 7919) % 40000, id)) << "corrupted frame " << id << seq;
    ++next[id];
    ASSERT_TRUE(server.write("ack\n").has_value());
  }
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(ackReader.get(), 2 * kFrames);
}

TEST(Tls, WritesOfManyRecordsArriveWholeAndEachWriteGoesOutAtItsEnd) {
  TestBound bound(30s);
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  // Megabytes in one write while the reader has not started: the socket fills many times over.
  std::string stream(5 * 1024 * 1024 + 12345, '\0');
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 131) ^ (i >> 13));
  auto writing = std::async(std::launch::async, [&] { return (*c)->write(stream); });
  std::this_thread::sleep_for(50ms);
  auto got = readExactly(**s, stream.size());
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_TRUE(*got == stream);
  ASSERT_TRUE(writing.get().has_value());

  // A short write reaches the peer without a later one pushing it out.
  ASSERT_TRUE((*c)->write("end").has_value());
  (*s)->setReadDeadline(Deadline::after(systemClock(), 5s));
  EXPECT_EQ(readExactly(**s, 3).value(), "end");

  // Bytes the peer never takes: once the buffers between the two are full, the write fails at
  // its deadline (loopback's buffers can grow to take one such write whole).
  (*c)->setWriteDeadline(Deadline::after(systemClock(), 200ms));
  auto wrote = (*c)->write(stream);
  for (int i = 0; i < 16 && wrote.has_value(); ++i) wrote = (*c)->write(stream);
  ASSERT_FALSE(wrote.has_value());
  EXPECT_TRUE(wrote.error().is(kTimedOut)) << wrote.error().text();
}

TEST(Tls, WritesWithoutWaitingKeepWhatAFullSocketRefusesForTheNextWrite) {
  TestBound bound(30s);
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  TlsStream& client = **c;
  // The peer reads nothing yet: writes go out until the buffers between the two are full, and
  // the one that finds them full keeps its rest instead of waiting.
  std::string sent;
  for (int i = 0; i < 100'000; ++i) {
    std::string chunk = fmt::format("{:08}", i) + std::string(4088, static_cast<char>('a' + i % 26));
    sent += chunk;
    auto all = client.writeWithoutWaiting(chunk);
    ASSERT_TRUE(all.has_value()) << all.error().text();
    if (!*all) break;
  }
  ASSERT_TRUE(client.holdsUnsent());
  // Nothing is taken behind the rest, so nothing can overtake it.
  EXPECT_FALSE(client.writeWithoutWaiting("late"));
  EXPECT_FALSE(client.writeWithoutWaiting(std::string(kMaxWriteWithoutWaiting + 1, 'x')));

  auto reading = std::async(std::launch::async, [&] { return readExactly(**s, sent.size() + 4); });
  ASSERT_TRUE(client.write("tail").has_value());
  EXPECT_FALSE(client.holdsUnsent());
  auto got = reading.get();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_TRUE(*got == sent + "tail");

  // A write without waiting behind an empty socket goes out whole.
  EXPECT_EQ(client.writeWithoutWaiting("now"), true);
  EXPECT_EQ(readExactly(**s, 3).value(), "now");
  client.close();
  EXPECT_TRUE(client.writeWithoutWaiting("closed").error().is(kClosed));
}

TEST(Tls, ReadsIgnoreOtherErrorsAndTakeRecordsThatArrivedTogether) {
  TestBound bound;
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  LineReader lines(**s, 64);

  // An error that another call left on this thread's queue is not the waiting read's.
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    return (*c)->write("zero\n");
  });
  auto first = lines.next();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ(*first, "zero");
  ASSERT_TRUE(late.get().has_value());

  const std::vector<std::string> sent{"one", "two", "three"};
  for (const std::string& line : sent) ASSERT_TRUE((*c)->write(line + "\n").has_value());
  std::this_thread::sleep_for(50ms);  // the three records wait in the server's socket together
  // Nothing more comes: a read that waited on the socket for bytes the library already holds
  // would run into the deadline.
  (*s)->setReadDeadline(Deadline::after(systemClock(), 2s));
  for (const std::string& want : sent) {
    auto got = lines.next();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, want);
  }

  // Nor for the rest of a record that a reader takes a byte at a time, the socket empty.
  ASSERT_TRUE((*c)->write("four").has_value());
  std::this_thread::sleep_for(50ms);
  for (char want : std::string_view("four")) {
    char one = 0;
    auto got = (*s)->read(std::span(&one, 1));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(one, want);
  }
}

TEST(Tls, DeadlinesCancellationCloseAndEnd) {
  TestBound bound;
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  char buf[16];

  (*s)->setReadDeadline(Deadline::after(systemClock(), 50ms));
  EXPECT_TRUE((*s)->read(buf).error().is(kTimedOut));
  (*s)->setReadDeadline(Deadline::never());

  CancelSource cancel(Context::background());
  auto reading = std::async(std::launch::async, [&] { return (*s)->read(cancel.context(), buf); });
  std::this_thread::sleep_for(30ms);
  cancel.cancel();
  EXPECT_TRUE(reading.get().error().is(kCancelled));

  // Still usable: the peer's bytes arrive after the cancelled read.
  ASSERT_TRUE((*c)->write("ok").has_value());
  EXPECT_EQ(readExactly(**s, 2).value(), "ok");

  // A clean close reaches the peer as the end of the stream.
  reading = std::async(std::launch::async, [&] { return (*s)->read(buf); });
  std::this_thread::sleep_for(30ms);
  (*c)->close();
  EXPECT_TRUE(reading.get().error().is(kEndOfStream));
  EXPECT_TRUE((*c)->write("late").error().is(kClosed));

  // Closing from another thread wakes a blocked read on the same stream.
  auto [c2, s2] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c2.has_value() && s2.has_value());
  reading = std::async(std::launch::async, [&] { return (*s2)->read(buf); });
  std::this_thread::sleep_for(30ms);
  (*s2)->close();
  auto closed = reading.get();
  EXPECT_TRUE(closed.error().is(kClosed)) << closed.error().text();

  // A peer that drops the connection without close_notify is the end of the stream too.
  auto [c3, s3] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c3.has_value() && s3.has_value());
  c3->reset();
  auto dropped = (*s3)->read(buf);
  EXPECT_TRUE(dropped.error().is(kEndOfStream)) << dropped.error().text();
}

TEST(Tls, ReadWithoutContextSleepsInTheReceiveYetWritesGoOnAndCloseOrDeadlineEndIt) {
  TestBound bound(30s);
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  LineReader serverLines(**s, 64);
  LineReader clientLines(**c, 64);
  (*c)->setReadDeadline(Deadline::after(systemClock(), 20s));

  // Each round the server's reader is asleep on an empty socket while its own side writes: the
  // sleeping read holds nothing the writer needs, and takes the record that comes next whole.
  for (int round = 0; round < 20; ++round) {
    auto reading = std::async(std::launch::async, [&] { return serverLines.next(); });
    const std::string ping = "ping " + std::to_string(round);
    ASSERT_TRUE((*s)->write(ping + "\n").has_value());
    auto echoed = clientLines.next();
    ASSERT_TRUE(echoed.has_value()) << echoed.error().text();
    EXPECT_EQ(*echoed, ping);
    const std::string pong = "pong " + std::to_string(round);
    ASSERT_TRUE((*c)->write(pong + "\n").has_value());
    auto got = reading.get();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, pong);
  }

  // A deadline too far off for a precise wait ends the sleep, never before it passes.
  char buf[16];
  const MonoTime start = systemClock().now();
  (*s)->setReadDeadline(Deadline::after(systemClock(), 300ms));
  auto late = (*s)->read(buf);
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is(kTimedOut)) << late.error().text();
  EXPECT_GE(systemClock().now() - start, 300ms);
  (*s)->setReadDeadline(Deadline::never());

  // Still usable after the deadline, and closing from another thread ends the sleep.
  ASSERT_TRUE((*c)->write("after\n").has_value());
  EXPECT_EQ(serverLines.next().value(), "after");
  auto reading = std::async(std::launch::async, [&] { return (*s)->read(buf); });
  std::this_thread::sleep_for(50ms);
  (*s)->close();
  auto closed = reading.get();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().is(kClosed)) << closed.error().text();

  // The peer's close is the end of the stream for the reader it woke.
  (*c)->setReadDeadline(Deadline::never());
  EXPECT_TRUE((*c)->read(buf).error().is(kEndOfStream));
}

TEST(Tls, ReadsWhileAThreadReceivesAheadTakeEveryByteInOrderAndWhatItHeldWhenStopped) {
  TestBound bound(30s);
  auto [c, s] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
  ASSERT_TRUE(c.has_value() && s.has_value());
  (*s)->setReadDeadline(Deadline::after(systemClock(), 20s));
  ASSERT_TRUE((*c)->write("before").has_value());
  EXPECT_EQ(readExactly(**s, 3).value(), "bef");  // the rest waits in the library or the socket

  // More than the thread's buffer holds, so that it waits for the reader to make room.
  (*s)->receiveAhead();
  std::string stream(3 * kReceiveAheadBytes + 4321, '\0');
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 131) ^ (i >> 13));
  auto writing = std::async(std::launch::async, [&] { return (*c)->write(stream); });
  auto got = readExactly(**s, 3 + stream.size());
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->substr(0, 3), "ore");
  EXPECT_TRUE(got->substr(3) == stream);
  ASSERT_TRUE(writing.get().has_value());

  // Bytes the thread held when it stopped come before those the socket still holds.
  ASSERT_TRUE((*c)->write("one ").has_value());
  (*s)->stopReceivingAhead();
  ASSERT_TRUE((*c)->write("two").has_value());
  EXPECT_EQ(readExactly(**s, 7).value(), "one two");
}

TEST(Tls, ReadsWhileAThreadReceivesAheadEndAtTheDeadlineCloseAndThePeersEnd) {
  TestBound bound(30s);
  struct Case {
    std::string name;
    std::function<void(TlsStream& client, TlsStream& server)> end;  // run while the server reads
    const ErrorKind* expected;
  };
  const std::vector<Case> cases = {
      {"deadline", [](TlsStream&, TlsStream& server) { server.setReadDeadline(Deadline::after(systemClock(), 50ms)); },
       &kTimedOut},
      {"close from another thread", [](TlsStream&, TlsStream& server) { server.close(); }, &kClosed},
      {"the peer's close", [](TlsStream& client, TlsStream&) { client.close(); }, &kEndOfStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [client, server] = handshake(clientConfig({"vrel-sync-mouse/5"}), serverConfig(kServerProtocols));
    ASSERT_TRUE(client.has_value() && server.has_value());
    (*server)->receiveAhead();
    ASSERT_TRUE((*client)->write("x").has_value());
    char buf[16];
    EXPECT_EQ((*server)->read(buf).value(), 1u);
    // Set before the read for the deadline, during it for the others: either way it ends it.
    if (c.expected == &kTimedOut) c.end(**client, **server);
    auto reading = std::async(std::launch::async, [&] { return (*server)->read(buf); });
    if (c.expected != &kTimedOut) c.end(**client, **server);
    auto ended = reading.get();
    ASSERT_FALSE(ended.has_value());
    EXPECT_TRUE(ended.error().is(*c.expected)) << ended.error().text();
  }
}

TEST(Tls, HandshakeTimeLimitAndCancellation) {
  TestBound bound;
  // The peer accepts TCP and never speaks TLS.
  auto silent = testing::tcpPair();
  TlsClientConfig client = clientConfig({"vrel-sync-pair/3"});
  client.handshakeTimeout = 100ms;
  MonoTime start = systemClock().now();
  auto timedOut = TlsStream::client(noContext(), std::move(silent.client), client);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_TRUE(timedOut.error().is(kTimedOut)) << timedOut.error().text();
  EXPECT_LT(systemClock().now() - start, 2s);
  // The failed handshake closed the connection it was given.
  char buf[8];
  auto seen = silent.server->read(buf);
  while (seen) seen = silent.server->read(buf);
  EXPECT_TRUE(seen.error().is(kEndOfStream));

  auto quiet = testing::tcpPair();
  CancelSource cancel(Context::background());
  auto serving = std::async(std::launch::async, [&] {
    return TlsStream::server(cancel.context(), std::move(quiet.server), serverConfig(kServerProtocols));
  });
  std::this_thread::sleep_for(50ms);
  cancel.cancel();
  auto cancelled = serving.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(kCancelled)) << cancelled.error().text();
}

TEST(TlsCertificate, FormsAndChecks) {
  const TestCertificate& cert = serverCert();
  auto fromPem = TlsCertificate::fromPem(cert.pem, cert.keyPem);
  ASSERT_TRUE(fromPem.has_value()) << fromPem.error().text();
  EXPECT_EQ(fromPem->chainDer(), std::vector<std::string>{cert.der});

  auto mismatched = TlsCertificate::fromDer({cert.der}, clientCert().keyPkcs8);
  EXPECT_EQ(mismatched.error().text(), "TLS private key does not match certificate");
  EXPECT_FALSE(TlsCertificate::fromDer({cert.der + "x"}, cert.keyPkcs8).has_value());
  EXPECT_FALSE(TlsCertificate::fromDer({}, cert.keyPkcs8).has_value());
  EXPECT_FALSE(TlsCertificate::fromDer({"garbage"}, cert.keyPkcs8).has_value());
  EXPECT_FALSE(TlsCertificate::fromPem("", cert.keyPem).has_value());

  TlsClientConfig unchecked = clientConfig({});
  unchecked.verifyPeer = nullptr;
  auto tcp = testing::tcpPair();
  auto refused = TlsStream::client(noContext(), std::move(tcp.client), unchecked);
  EXPECT_EQ(refused.error().text(), "TLS client configuration has no peer verification");
}

}  // namespace
}  // namespace vrel::net
