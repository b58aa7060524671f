// A computer of the Windows build on the local network, for the test in which it meets the
// Linux node: it announces itself, pairs and asks commands with the same packages the node
// uses (discovery, identity, vault, store, pairing, command). It takes its steps from its
// arguments, one argument each, and ends after the last: the Linux test that runs it under
// Wine has no way to write to its input, since Wine cannot peek into a Linux pipe.
//
// vrel-interop-peer --data-dir <folder> --name <name> <step>...
//
// Steps:
//   pair <device id> accept|refuse   pairs with that node once discovery has heard it
//   ask <device id> <type> [<edge>]  asks a paired node one command; with an edge, the
//                                    screens side by side at scale 1
// Lines out, one per fact:
//   ready <own device id>
//   code <six digits> <request id>   the pairing prompt, answered as the step said
//   paired <device id> <platform> <name>  |  pair_failed <error>
//   answer accepted|refused <reason>  |  answer failed <error>
//   unknown <step>                   a step that is none of these
//   failed <error>                   the peer could not start, or its discovery ended
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "base/pipe.h"
#include "base/command_line.h"
#include "base/process.h"
#include "command/ask.h"
#include "command/frame.h"
#include "discovery/manager.h"
#include "identity/identity.h"
#include "identity/pinning.h"
#include "net/tcp.h"
#include "pairing/exchange.h"
#include "pairing/frame.h"
#include "store/store.h"
#include "vault/machine_binding.h"
#include "vault/vault.h"

#include "line_output.h"

namespace vrel::interop {
namespace {

constexpr Duration kDiscoveryWait = 30s;
constexpr Duration kDialTimeout = 5s;

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class Peer {
 public:
  // The identity, state and discovery of the data folder `dataDir`, sealed by its own vault.
  static Result<std::unique_ptr<Peer>> open(Output& out, const std::string& dataDir, const std::string& name) {
    std::unique_ptr<Peer> peer(new Peer(out, TRY(vault::NewVault(dataDir))));
    const std::string binding = TRY(vault::CurrentMachineBinding());
    peer->self_.emplace(
        TRY(identity::LoadOrCreateProtectedBound(dataDir, name, "windows", peer->identityProtector_, binding)));
    peer->store_ = TRY(store::Store::OpenProtected(dataDir, peer->storeProtector_));
    discovery::Config announced;
    announced.DeviceID = peer->self_->ID;
    announced.Name = peer->self_->Name;
    announced.Platform = peer->self_->Platform;
    announced.Fingerprint = peer->self_->Fingerprint;
    announced.ScreenWidth = 1920;
    announced.ScreenHeight = 1080;
    peer->discovery_ = TRY(discovery::New(std::move(announced)));
    return peer;
  }

  const std::string& id() const { return self_->ID; }
  Result<void> runDiscovery(const Context& ctx) { return discovery_->Run(ctx); }

  Result<void> pair(const Context& ctx, const std::string& deviceID, bool accept) {
    const discovery::Peer peer = TRY(heard(ctx, deviceID));
    const std::string fingerprint = TRY(hex::decode(peer.Fingerprint));
    const net::TlsClientConfig tls = TRY(identity::ClientTLSConfig(*self_, fingerprint, pairing::kProtocolID));
    CancelSource exchange(ctx, Deadline::after(ctx.clock(), pairing::PairingTimeout));
    auto tcp = TRY(net::TcpConnection::dial(exchange.context(), peer.Address, {.timeout = kDialTimeout}));
    auto conn = TRY(net::TlsStream::client(exchange.context(), std::move(tcp), tls));
    auto paired = pairing::Client(exchange.context(), *conn, *self_, peer.Name, peer.Platform,
                                  [&](const Context&, const pairing::Prompt& prompt) {
                                    out_.say("code " + prompt.Code + " " + prompt.RequestID);
                                    return accept;
                                  });
    conn->close();
    store::Pair stored = TRY(std::move(paired));
    if (stored.DeviceID != deviceID) return Error("the paired certificate is not the one discovery announced");
    TRY(store_->PutPair(stored));
    out_.say("paired " + stored.DeviceID + " " + stored.Platform + " " + stored.Name);
    return ok();
  }

  Result<command::Response> ask(const Context& ctx, const std::string& deviceID, const command::Request& request) {
    const std::optional<store::Pair> pair = store_->Pair(deviceID);
    if (!pair) return Error(std::string(store::kErrPairNotFound));
    const discovery::Peer peer = TRY(heard(ctx, deviceID));
    const auto fingerprint = TRY(pair->FingerprintBytes());
    const auto secret = TRY(pair->SecretBytes());
    const net::TlsClientConfig tls = TRY(identity::ClientTLSConfig(*self_, bytesText(fingerprint), command::kProtocolID));
    return command::Ask(ctx, peer.Address, tls, bytesText(secret), request);
  }

 private:
  // The node as discovery last heard it, waiting for its first announcement.
  Result<discovery::Peer> heard(const Context& ctx, const std::string& deviceID) {
    const Deadline until = Deadline::after(ctx.clock(), kDiscoveryWait);
    for (;;) {
      if (auto peer = discovery_->Peer(deviceID)) return *peer;
      if (until.passed(ctx.clock())) return Error("discovery never heard " + deviceID);
      if (waitFirst({&ctx}, Deadline::after(ctx.clock(), 100ms), ctx.clock()) == 0) return *ctx.err();
    }
  }

  Peer(Output& out, vault::Vault vault)
      : out_(out), vault_(std::move(vault)), identityProtector_(vault_), storeProtector_(vault_) {}

  Output& out_;
  const vault::Vault vault_;
  vault::ProtectorOf<identity::Protector> identityProtector_;
  vault::ProtectorOf<store::Protector> storeProtector_;
  std::optional<identity::Identity> self_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<discovery::Manager> discovery_;
};

// "ask <device id> <type> [<edge>]": a request as the node's own sharing start sends it.
command::Request requestOf(std::istringstream& words, std::string type) {
  command::Request request{.Type = std::move(type)};
  words >> request.Edge;
  if (!request.Edge.empty()) {
    request.ScreenLocalScale = 1;
    request.ScreenRemoteScale = 1;
  }
  return request;
}

void serve(const Context& ctx, Peer& peer, Output& out, const std::string& step) {
  std::istringstream words(step);
  std::string verb, id, arg;
  words >> verb >> id >> arg;
  if (verb == "pair" && (arg == "accept" || arg == "refuse")) {
    if (auto paired = peer.pair(ctx, id, arg == "accept"); !paired) out.say("pair_failed " + paired.error().text());
  } else if (verb == "ask" && !arg.empty()) {
    auto answer = peer.ask(ctx, id, requestOf(words, std::move(arg)));
    if (!answer) {
      out.say("answer failed " + answer.error().text());
    } else {
      out.say(std::string("answer ") + (answer->Accepted ? "accepted " : "refused ") + answer->Reason);
    }
  } else {
    out.say("unknown " + step);
  }
}

}  // namespace
}  // namespace vrel::interop

int main(int argc, char** argv) {
  using namespace vrel;
  const std::vector<std::string> args = programParameters(argc, argv);
  if (args.size() < 4 || args[0] != "--data-dir" || args[2] != "--name") {
    std::fputs("usage: vrel-interop-peer --data-dir <folder> --name <name> <step>...\n", stderr);
    return 2;
  }
  auto output = PipeWriter::adopt(UniqueFd(STDOUT_FILENO));
  if (!output) {
    std::fputs(("standard output: " + output.error().text() + "\n").c_str(), stderr);
    return 1;
  }
  interop::Output out(**output);
  auto peer = interop::Peer::open(out, args[1], args[3]);
  if (!peer) {
    out.say("failed " + peer.error().text());
    return 1;
  }
  CancelSource stop(Context::background());
  std::jthread discovery([&] {
    auto ran = (*peer)->runDiscovery(stop.context());
    if (!ran && !ran.error().is(kCancelled)) out.say("failed " + ran.error().text());
  });
  out.say("ready " + (*peer)->id());
  for (size_t i = 4; i < args.size(); ++i) interop::serve(stop.context(), **peer, out, args[i]);
  stop.cancel();
  return 0;
}
