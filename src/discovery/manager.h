// Finding the other nodes of the local network: this node announces itself by UDP broadcast,
// keeps a table of the nodes it heard recently and reports each change of that table. An
// announcement proves nothing; every later connection is authenticated by TLS pinning.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "discovery/advertisement.h"
#include "net/address.h"
#include "net/udp.h"
#include "netguard/netguard.h"

namespace vrel::discovery {

// A node heard on the network: its announcement as received ("device_id" trimmed and
// lower-cased), where to connect to it and when it was last stored.
struct Peer : Advertisement {
  std::string Address;  // the sender's IP and the advertised control port ("[v6]:port" for IPv6)
  MonoTime LastSeen;    // on the manager's clock (the Run context's)

  bool operator==(const Peer&) const = default;
};

enum class EventKind { kFound, kUpdated, kLost };
// "found", "updated" or "lost".
std::string_view kindText(EventKind kind);

// One change of the peer table.
struct Event {
  EventKind Kind;
  discovery::Peer Peer;
};

struct Config {
  std::string DeviceID;      // 32 lower-case hex characters
  std::string Name;          // announced after name cleaning
  std::string Platform;      // "windows", "darwin" or "linux"
  std::string Fingerprint;   // SHA-256 of this node's certificate, 32 bytes
  int ControlPort = 0;       // 0: DefaultControlPort
  int DiscoveryPort = 0;     // 0: DefaultPort
  Duration Interval{};       // 0 or less: DefaultInterval
  Duration Expiry{};         // 0 or less: DefaultExpiry
  int32_t ScreenWidth = 0;   // announced as they are
  int32_t ScreenHeight = 0;
  // Told of every change of the table, never under the manager's lock, possibly from both of
  // its tasks at once.
  std::function<void(const Event&)> OnEvent;
  // True when the device is paired and the fingerprint (hex, either case) is the stored one.
  // Called under the manager's lock: it must not call back into the manager. Without it no
  // peer counts as paired.
  std::function<bool(std::string_view deviceID, std::string_view fingerprintHex)> IsPaired;

  // Test-only, set by no flag: lets several managers share one computer.
  std::string testBindHost;                                  // bound instead of every IPv4 address
  std::optional<std::vector<net::IPAddress>> testTargets;    // instead of the subnets' broadcast addresses
  std::function<void(net::UdpSocket&)> testSocketReady;      // sees the socket once it is configured
};

class Manager {
 public:
  static constexpr size_t kMaxPeers = 128;
  static constexpr size_t kMaxUnpairedPeers = 96;  // an unpaired newcomer needs the table below this

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Announces, listens and sweeps until `ctx` ends (its error is returned) or the socket fails.
  // Time for sightings, expiry and limits is `ctx`'s clock. The table keeps its last contents
  // afterwards.
  Result<void> Run(const Context& ctx);

  // A copy of the table ordered by name (compared lower-cased), then by device id.
  std::vector<discovery::Peer> Peers() const;
  // The peer with this device id (lower-cased before the look-up).
  std::optional<discovery::Peer> Peer(std::string_view deviceID) const;

  const std::string& bootID() const { return own_.BootID; }

  // True when the table holds a paired peer last heard from `ip`: connections and datagrams
  // from it need not compete with a flood from other addresses for the shared budgets.
  bool PairedHost(const net::IPAddress& ip) const;

  // The tasks' work on the table, public so tests can drive it without sockets.
  // The receiver's handling of one datagram (as read, possibly one byte past the limit) from
  // `from` at `now`; the address to send this node's advertisement to when a reply is due.
  std::optional<net::SocketAddress> receive(std::string_view datagram, const net::SocketAddress& from, MonoTime now);
  // Drops the peers silent for longer than the expiry at `now` and reports them lost.
  void sweep(MonoTime now);

 private:
  friend Result<std::unique_ptr<Manager>> New(Config config);
  Manager(Config config, std::string bootID);

  // Stores a sighting from `sender` (its address text); true when the sender counts as paired.
  bool upsert(discovery::Peer peer, const std::string& sender);
  bool replyAllowed(const std::string& sender, MonoTime now);

  Result<std::unique_ptr<net::UdpSocket>> openSocket() const;
  Result<void> receiveLoop(const Context& ctx, net::UdpSocket& socket, const std::string& packet);
  Result<void> announceLoop(const Context& ctx, net::UdpSocket& socket, const std::string& packet);
  void broadcast(const Context& ctx, net::UdpSocket& socket, const std::string& packet) const;
  void report(const Event& event) const;

  netguard::Limiter packets_;
  netguard::Limiter pairedPackets_;  // from the addresses of paired peers: per sender only
  Config config_;
  Advertisement own_;
  mutable std::shared_mutex mu_;
  std::map<std::string, discovery::Peer> peers_;  // by device id
  std::map<std::string, std::string> pairedHosts_;  // a paired peer's device id by its sender address text
  std::map<std::string, MonoTime> replyTimes_;    // by sender address text
  std::optional<MonoTime> replyWindow_;
  int replyCount_ = 0;
};

// Checks the configuration and draws the boot id; nothing is opened before Run.
Result<std::unique_ptr<Manager>> New(Config config);

}  // namespace vrel::discovery
