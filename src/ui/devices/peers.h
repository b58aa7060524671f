// The computers the interface knows: their records as events and snapshots give them, their
// order, which one is selected, and the rows of the two device lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vrel::ui {

inline constexpr int kPairedList = 1001;
inline constexpr int kNearbyList = 7201;

struct Peer {
  std::string ID, Name, Address, Platform;
  bool Online = false, Paired = false;
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  friend bool operator==(const Peer&, const Peer&) = default;
};

// Without the leading and trailing white space.
std::string_view trimBlanks(std::string_view text);
// A number as a 32-bit integer: the fraction dropped, saturated at both ends, NaN as 0.
int32_t saturatedInt32(double value);
// "" for absent, the text of a text, the default form of anything else (digits, true, false).
std::string stringValue(const json::Value* value);
// A record only when "id" and "name" are both non-empty; values of another type count as absent.
std::optional<Peer> parsePeer(const json::Value& value);

// Paired first, then online, then by name ignoring case, equal names by id.
void sortPeers(std::vector<Peer>& peers);
// The selection, the sharing computer, or the one obvious computer; else none.
std::string preferredPeerID(std::span<const Peer> peers, std::string_view selected, std::string_view active);
// The query trimmed and lower-cased is empty, or found in the lower-cased name or address.
bool peerMatchesQuery(const Peer& peer, std::string_view query);
// The rows of the paired list (paired computers) or the nearby list (online, not paired),
// matching the query, in the order of `peers`.
std::vector<Peer> deviceRows(std::span<const Peer> peers, int listId, std::string_view query);
// "Mac  Bureau · 10.0.0.2 • en ligne · appairé".
std::string peerRowText(const Peer& peer);

}  // namespace vrel::ui
