#include "engine/transfer/peer_dial.h"

#include "engine/commands/command_channel.h"
#include "engine/engine.h"
#include "identity/pinning.h"

namespace vrel::engine {

Result<PeerDial> Engine::dialPairedPeer(const Context& ctx, std::string_view peerID, std::string_view protocol) {
  const std::string id = store::lowerDeviceID(peerID);
  std::optional<store::Pair> pair = store_->Pair(id);
  if (!pair) return Error(std::string(kErrPeerNotPaired));
  std::optional<std::string> address;
  if (const std::optional<discovery::Peer> peer = discovery_->Peer(id)) address = peer->Address;
  // A copy made just as a session starts must not wait for the peer's next announcement.
  if (!address) address = sessionPeerAddress(id);
  if (!address) return Error(std::string(kErrPeerOffline));
  const auto fingerprint = TRY(pair->FingerprintBytes());
  const std::string expected(reinterpret_cast<const char*>(fingerprint.data()), fingerprint.size());
  net::TlsClientConfig tls = TRY(identity::ClientTLSConfig(*identity_, expected, protocol));
  auto tcp = TRY(net::TcpConnection::dial(ctx, *address, {.timeout = kPeerDialLimit}));
  return PeerDial{.tcp = std::move(tcp), .tls = std::move(tls), .pair = std::move(*pair)};
}

}  // namespace vrel::engine
