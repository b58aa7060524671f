#include "discovery/manager.h"

#include <algorithm>
#include <mutex>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/format.h"
#include "unicode/unicode.h"

namespace vrel::discovery {

namespace {

constexpr size_t kBootIDBytes = 12;
constexpr size_t kFingerprintBytes = 32;
constexpr Duration kMinSightingGap = 500ms;  // a closer sighting of a known peer is ignored
constexpr Duration kPacketWindow = 1s;
constexpr int kPacketsPerSender = 20;
constexpr int kPacketsInAll = 100;
constexpr Duration kReplyWindow = 1s;
constexpr int kRepliesPerWindow = 16;

// A reply goes straight to the sender, so it must be one host's IPv4 address.
bool replyableAddress(const net::IPAddress& ip) {
  return ip.is4() && !ip.isUnspecified() && !ip.isMulticast() && ip != net::IPAddress::v4(255, 255, 255, 255);
}

}  // namespace

std::string_view kindText(EventKind kind) {
  switch (kind) {
    case EventKind::kFound: return "found";
    case EventKind::kUpdated: return "updated";
    case EventKind::kLost: return "lost";
  }
  return "";
}

Result<std::unique_ptr<Manager>> New(Config config) {
  if (config.DeviceID.empty() || config.Fingerprint.size() != kFingerprintBytes) {
    return Error("discovery requires a device id and SHA-256 fingerprint");
  }
  if (!supportedPlatform(config.Platform)) return Error("unsupported discovery platform " + quote(config.Platform));
  auto boot = randomBytes(kBootIDBytes);
  if (!boot) return wrap(boot.error(), "generate discovery boot id");
  if (config.ControlPort == 0) config.ControlPort = DefaultControlPort;
  if (config.DiscoveryPort == 0) config.DiscoveryPort = DefaultPort;
  if (config.Interval <= Duration::zero()) config.Interval = DefaultInterval;
  if (config.Expiry <= Duration::zero()) config.Expiry = DefaultExpiry;
  return std::unique_ptr<Manager>(new Manager(std::move(config), base64::encodeRawUrl(*boot)));
}

Manager::Manager(Config config, std::string bootID) : config_(std::move(config)) {
  own_.V = SchemaVersion;
  own_.Type = std::string(kAnnounceType);
  own_.DeviceID = unicode::toLower(config_.DeviceID);
  own_.Name = cleanName(config_.Name);
  own_.Platform = config_.Platform;
  own_.ControlPort = config_.ControlPort;
  own_.Fingerprint = hex::encode(config_.Fingerprint);
  own_.BootID = std::move(bootID);
  own_.Capabilities = {std::string(kCapabilityMouseSource), std::string(kCapabilityMouseTarget)};
  own_.ScreenWidth = config_.ScreenWidth;
  own_.ScreenHeight = config_.ScreenHeight;
}

std::vector<discovery::Peer> Manager::Peers() const {
  std::vector<discovery::Peer> list;
  {
    std::shared_lock lock(mu_);
    list.reserve(peers_.size());
    for (const auto& [id, peer] : peers_) list.push_back(peer);
  }
  std::sort(list.begin(), list.end(), [](const discovery::Peer& a, const discovery::Peer& b) {
    if (a.Name != b.Name) {
      const std::string lowerA = unicode::toLower(a.Name), lowerB = unicode::toLower(b.Name);
      // Names that differ only in case still get a fixed order.
      return lowerA != lowerB ? lowerA < lowerB : a.Name < b.Name;
    }
    return a.DeviceID < b.DeviceID;
  });
  return list;
}

std::optional<discovery::Peer> Manager::Peer(std::string_view deviceID) const {
  std::shared_lock lock(mu_);
  auto it = peers_.find(unicode::toLower(deviceID));
  if (it == peers_.end()) return std::nullopt;
  return it->second;
}

std::optional<net::SocketAddress> Manager::receive(std::string_view datagram, const net::SocketAddress& from,
                                                   MonoTime now) {
  if (datagram.size() > MaxPacketBytes || !netguard::LocalIP(from.ip)) return std::nullopt;
  const std::string sender = from.ip.toString();
  // Charged before any decoding, so a flood costs one look-up per datagram. A paired peer's
  // address has its own limit but no share in the total: a flood from other addresses must
  // not silence it until it is reported lost.
  std::optional<std::string> pairedID;
  {
    std::shared_lock lock(mu_);
    if (auto it = pairedHosts_.find(sender); it != pairedHosts_.end()) pairedID = it->second;
  }
  const bool admitted = pairedID ? pairedPackets_.AllowKey(sender, now, kPacketWindow, kPacketsPerSender)
                                 : packets_.Allow(sender, now, kPacketWindow, kPacketsPerSender, kPacketsInAll);
  if (!admitted) return std::nullopt;
  auto ad = decodeAdvertisement(datagram);
  if (!ad || ad->DeviceID == own_.DeviceID) return std::nullopt;
  // Another device at that address shares the total like any stranger.
  if (pairedID && ad->DeviceID != *pairedID &&
      !packets_.Allow(sender, now, kPacketWindow, kPacketsPerSender, kPacketsInAll)) {
    return std::nullopt;
  }

  std::string address = net::joinHostPort(sender, std::to_string(ad->ControlPort));
  discovery::Peer peer{*std::move(ad), std::move(address), now};
  const bool paired = upsert(std::move(peer), sender);
  if (!paired || !replyableAddress(from.ip) || !replyAllowed(sender, now)) return std::nullopt;
  return net::SocketAddress{from.ip, static_cast<uint16_t>(config_.DiscoveryPort)};
}

bool Manager::PairedHost(const net::IPAddress& ip) const {
  std::shared_lock lock(mu_);
  return pairedHosts_.contains(ip.toString());
}

bool Manager::upsert(discovery::Peer peer, const std::string& sender) {
  std::optional<Event> event;
  bool paired = false;
  {
    std::unique_lock lock(mu_);
    auto it = peers_.find(peer.DeviceID);
    paired = config_.IsPaired && config_.IsPaired(peer.DeviceID, peer.Fingerprint);
    std::erase_if(pairedHosts_, [&](const auto& entry) { return entry.second == peer.DeviceID; });
    if (paired && (it != peers_.end() || peers_.size() < kMaxPeers)) pairedHosts_[sender] = peer.DeviceID;
    if (it == peers_.end()) {
      if (peers_.size() >= kMaxPeers || (!paired && peers_.size() >= kMaxUnpairedPeers)) return paired;
      event = Event{EventKind::kFound, peer};
      peers_.emplace(peer.DeviceID, std::move(peer));
    } else {
      const discovery::Peer& known = it->second;
      if (peer.LastSeen - known.LastSeen < kMinSightingGap) return paired;
      if (peer.Address != known.Address || peer.BootID != known.BootID || peer.Name != known.Name) {
        event = Event{EventKind::kUpdated, peer};
      }
      it->second = std::move(peer);
    }
  }
  if (event) report(*event);
  return paired;
}

bool Manager::replyAllowed(const std::string& sender, MonoTime now) {
  std::unique_lock lock(mu_);
  if (!replyWindow_ || now - *replyWindow_ >= kReplyWindow) {
    replyWindow_ = now;
    replyCount_ = 0;
    std::erase_if(replyTimes_, [&](const auto& entry) { return now - entry.second >= kReplyWindow; });
  }
  if (replyCount_ >= kRepliesPerWindow) return false;
  auto it = replyTimes_.find(sender);
  if (it != replyTimes_.end() && now - it->second < kReplyWindow) return false;
  replyTimes_[sender] = now;
  ++replyCount_;
  return true;
}

void Manager::sweep(MonoTime now) {
  std::vector<discovery::Peer> lost;
  {
    std::unique_lock lock(mu_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (now - it->second.LastSeen > config_.Expiry) {
        std::erase_if(pairedHosts_, [&](const auto& entry) { return entry.second == it->first; });
        lost.push_back(std::move(it->second));
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (discovery::Peer& peer : lost) report(Event{EventKind::kLost, std::move(peer)});
}

void Manager::report(const Event& event) const {
  if (config_.OnEvent) config_.OnEvent(event);
}

}  // namespace vrel::discovery
