#include <sstream>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "net/udp.h"
#include "scenarios.h"

namespace vrel::bench {

namespace {

Result<int> freeUdpPort() {
  auto socket = TRY(net::UdpSocket::listen("127.0.0.1:0"));
  return socket->localAddress().port;
}

}  // namespace

Result<TwoComputers> TwoComputers::make(const std::string& folder, bool paired) {
  TwoComputers t;
  const int discoveryPort = TRY(freeUdpPort());
  t.b = TRY(PeerProcess::startNode(PeerOptions{.folder = folder + "/b", .discoveryPort = discoveryPort}));
  std::istringstream hello(t.b->hello());
  std::string fingerprintHex;
  int echoPort = 0;
  if (!(hello >> t.idB >> fingerprintHex >> echoPort)) return Error("bad peer hello: " + t.b->hello());
  t.fingerprintB = TRY(hex::decode(fingerprintHex));
  t.echoAddress = "127.0.0.2:" + std::to_string(echoPort);
  t.a = TRY(BenchNode::create(NodeOptions{.folder = folder + "/a",
                                          .name = "bench-a",
                                          .host = "127.0.0.1",
                                          .peerHost = "127.0.0.2",
                                          .discoveryPort = discoveryPort,
                                          .clipboard = t.clipboardA}));
  if (paired) {
    const std::string secret = base64::encodeRaw(TRY(randomBytes(32)));
    TRY(t.a->engine().store().PutPair(store::Pair{.DeviceID = t.idB,
                                                  .Name = "bench-b",
                                                  .Platform = "windows",
                                                  .Fingerprint = fingerprintHex,
                                                  .Secret = secret,
                                                  .PairedAt = std::nullopt,
                                                  .LastConnected = std::nullopt}));
    const identity::Identity& own = t.a->engine().identity();
    TRY(t.b->ask(fmt::format("pair {} bench-a {} {}", own.ID, hex::encode(own.Fingerprint), secret)));
  }
  TRY(t.a->run());
  TRY(t.b->ask("run"));
  if (!t.a->waitFor(peerFound(t.idB))) return Error("A never found B");
  TRY(t.b->ask("find " + t.a->id()));
  return t;
}

}  // namespace vrel::bench
