#include "ui/devices/peers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ui/events/event_values.h"
#include "unicode/unicode.h"

namespace vrel::ui {
namespace {

int32_t integerOf(const json::Value& object, std::string_view key) {
  auto number = numberOf(object, key);
  return number ? saturatedInt32(*number) : 0;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

int32_t saturatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

std::string stringValue(const json::Value* value) {
  if (value == nullptr || value->isNull()) return {};
  if (const std::string* text = value->asString()) return *text;
  if (auto flag = value->asBool()) return *flag ? "true" : "false";
  json::Writer w;
  w.value(*value);
  return std::move(w).finish().value_or(std::string());
}

std::optional<Peer> parsePeer(const json::Value& value) {
  if (value.asObject() == nullptr) return std::nullopt;
  Peer peer{.ID = textOf(value, "id"),
            .Name = textOf(value, "name"),
            .Address = textOf(value, "address"),
            .Platform = textOf(value, "platform"),
            .Online = flagOf(value, "online").value_or(false),
            .Paired = flagOf(value, "paired").value_or(false),
            .ScreenWidth = integerOf(value, "screen_width"),
            .ScreenHeight = integerOf(value, "screen_height")};
  if (peer.ID.empty() || peer.Name.empty()) return std::nullopt;
  return peer;
}

void sortPeers(std::vector<Peer>& peers) {
  std::ranges::stable_sort(peers, [](const Peer& a, const Peer& b) {
    if (a.Paired != b.Paired) return a.Paired;
    if (a.Online != b.Online) return a.Online;
    const std::string la = unicode::foldCase(a.Name), lb = unicode::foldCase(b.Name);
    if (la == lb) return a.ID < b.ID;
    return la < lb;
  });
}

std::string preferredPeerID(std::span<const Peer> peers, std::string_view selected, std::string_view active) {
  auto listed = [&](std::string_view id) {
    return !id.empty() && std::ranges::any_of(peers, [&](const Peer& p) { return p.ID == id; });
  };
  if (listed(selected)) return std::string(selected);
  if (listed(active)) return std::string(active);
  // The only one of a kind, or none when several are.
  auto only = [&](auto&& matches) -> std::optional<std::string> {
    const auto count = std::ranges::count_if(peers, matches);
    if (count == 0) return std::nullopt;
    if (count > 1) return std::string();
    return std::ranges::find_if(peers, matches)->ID;
  };
  if (auto id = only([](const Peer& p) { return p.Paired && p.Online; })) return *id;
  if (auto id = only([](const Peer& p) { return p.Paired; })) return *id;
  return peers.size() == 1 ? peers.front().ID : std::string();
}

bool peerMatchesQuery(const Peer& peer, std::string_view query) {
  // The node's fold rule: "d’émile" finds "Poste d’Émile".
  const std::string q = unicode::foldCase(trimBlanks(query));
  return q.empty() || unicode::foldCase(peer.Name).find(q) != std::string::npos ||
         unicode::foldCase(peer.Address).find(q) != std::string::npos;
}

std::vector<Peer> deviceRows(std::span<const Peer> peers, int listId, std::string_view query) {
  std::vector<Peer> rows;
  for (const Peer& p : peers) {
    const bool member = listId == kPairedList ? p.Paired : (!p.Paired && p.Online);
    if (member && peerMatchesQuery(p, query)) rows.push_back(p);
  }
  return rows;
}

std::string peerRowText(const Peer& peer) {
  std::string_view kind;
  if (peer.Platform == "darwin") {
    kind = "Mac";
  } else if (peer.Platform == "windows") {
    kind = "PC";
  } else if (peer.Platform == "linux") {
    kind = "Linux";
  }
  return fmt::format("{}  {}{} • {} · {}", kind, peer.Name, peer.Address.empty() ? "" : " · " + peer.Address,
                     peer.Online ? "en ligne" : "hors ligne", peer.Paired ? "appairé" : "non appairé");
}

}  // namespace vrel::ui
