#include <stdlib.h>

#include <sstream>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "desktop_control.h"
#include "net/udp.h"
#include "scenarios.h"
#include "win/desktop_link.h"

namespace vrel::bench {

namespace {

Result<int> freeUdpPort() {
  auto socket = TRY(net::UdpSocket::listen("127.0.0.1:0"));
  return socket->localAddress().port;
}

}  // namespace

Result<TwoComputers> TwoComputers::make(const std::string& folder, bool paired, const Desktops* desktops) {
  TwoComputers t;
  const int discoveryPort = TRY(freeUdpPort());
  PeerOptions optionsB{.folder = folder + "/b", .discoveryPort = discoveryPort};
  NodeOptions optionsA{.folder = folder + "/a",
                       .name = "bench-a",
                       .host = "127.0.0.1",
                       .peerHost = "127.0.0.2",
                       .discoveryPort = discoveryPort,
                       .clipboard = t.clipboardA};
  if (desktops != nullptr) {
    t.hostFolderA = folder + "/desktop-a";
    t.hostFolderB = folder + "/desktop-b";
    t.hostA = TRY(e2e::startDesktopHost(desktops->hostProgram, t.hostFolderA));
    t.hostB = TRY(e2e::startDesktopHost(desktops->hostProgram, t.hostFolderB));
    optionsB.desktopHost = t.hostFolderB;
    optionsB.agentProgram = desktops->agentProgram;
    optionsA.clipboard = nullptr;
    optionsA.desktopHost = t.hostFolderA;
    optionsA.agentProgram = desktops->agentProgram;
    // The agent that A's engine starts inherits this process's environment.
    ::setenv(win::kDesktopHostVariable, t.hostFolderA.c_str(), 1);
  }
  t.b = TRY(PeerProcess::startNode(optionsB));
  std::istringstream hello(t.b->hello());
  std::string fingerprintHex;
  int echoPort = 0;
  if (!(hello >> t.idB >> fingerprintHex >> echoPort)) return Error("bad peer hello: " + t.b->hello());
  t.fingerprintB = TRY(hex::decode(fingerprintHex));
  t.echoAddress = "127.0.0.2:" + std::to_string(echoPort);
  t.a = TRY(BenchNode::create(optionsA));
  if (paired) {
    const std::string secret = base64::encodeRaw(TRY(randomBytes(32)));
    TRY(t.a->engine().store().PutPair(store::Pair{.DeviceID = t.idB,
                                                  .Name = "bench-b",
                                                  .Platform = "windows",
                                                  .Fingerprint = fingerprintHex,
                                                  .Secret = secret,
                                                  .PairedAt = {},
                                                  .LastConnected = {}}));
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
