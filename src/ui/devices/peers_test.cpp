#include "ui/devices/peers.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::ui {
namespace {

Peer peer(std::string id, std::string name, bool paired, bool online, std::string address = "") {
  return Peer{.ID = std::move(id), .Name = std::move(name), .Address = std::move(address), .Platform = "windows",
              .Online = online, .Paired = paired};
}

TEST(Peers, ParsedRecordsTreatMistypedValuesAsAbsent) {
  auto parsed = json::parse(
      R"({"id":"a1","name":"Bureau","address":7,"platform":"darwin","online":"yes","paired":true,)"
      R"("screen_width":1e300,"screen_height":-2560.7})",
      json::Mode{});
  ASSERT_TRUE(parsed);
  const auto p = parsePeer(*parsed);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Address, "");
  EXPECT_FALSE(p->Online);
  EXPECT_TRUE(p->Paired);
  EXPECT_EQ(p->ScreenWidth, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p->ScreenHeight, -2560);
  for (const char* invalid : {R"({"id":"a1"})", R"({"id":"","name":"x"})", R"({"id":1,"name":"x"})", "[]"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(parsePeer(*json::parse(invalid, json::Mode{})));
  }
  EXPECT_EQ(saturatedInt32(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(saturatedInt32(-1e300), std::numeric_limits<int32_t>::min());
  const json::Value number = *json::parse("12.5", json::Mode{});
  EXPECT_EQ(stringValue(&number), "12.5");
  EXPECT_EQ(stringValue(nullptr), "");
}

TEST(Peers, SortedPairedThenOnlineThenByNameIgnoringCaseThenId) {
  std::vector<Peer> peers = {peer("z", "mac", false, true), peer("b", "Mac", true, false), peer("c", "zed", true, true),
                             peer("a", "mac", true, false), peer("d", "Alpha", true, true)};
  sortPeers(peers);
  std::vector<std::string> ids;
  for (const Peer& p : peers) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "a", "b", "z"}));
}

TEST(Peers, PreferredComputer) {
  struct Case {
    std::string name;
    std::vector<Peer> peers;
    std::string selected, active, want;
  };
  const std::vector<Case> cases = {
      {"selection kept", {peer("a", "A", true, true), peer("b", "B", true, true)}, "b", "a", "b"},
      {"selected removed while sharing with another", {peer("a", "A", true, true)}, "gone", "a", "a"},
      {"two paired online", {peer("a", "A", true, true), peer("b", "B", true, true)}, "", "", ""},
      {"one online of two paired", {peer("a", "A", true, false), peer("b", "B", true, true)}, "", "", "b"},
      {"two paired offline", {peer("a", "A", true, false), peer("b", "B", true, false)}, "", "", ""},
      {"one paired offline", {peer("a", "A", true, false), peer("b", "B", false, true)}, "", "", "a"},
      {"one unpaired only", {peer("a", "A", false, true)}, "", "", "a"},
      {"two unpaired", {peer("a", "A", false, true), peer("b", "B", false, true)}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preferredPeerID(c.peers, c.selected, c.active), c.want);
  }
}

TEST(Peers, SearchAndRows) {
  const Peer named = peer("a", "Bureau pc-12", true, true);
  const Peer addressed = peer("b", "Salon", false, true, "pc-salon.local");
  const Peer other = peer("c", "Mac", false, false, "10.0.0.3");
  for (const Peer& p : {named, addressed}) EXPECT_TRUE(peerMatchesQuery(p, "  PC-"));
  EXPECT_FALSE(peerMatchesQuery(other, "  PC-"));
  EXPECT_TRUE(peerMatchesQuery(other, "   "));
  EXPECT_TRUE(peerMatchesQuery(peer("d", "Poste d’Émile", true, true), "d’émile")) << "beyond ASCII, as the node folds";
  EXPECT_TRUE(peerMatchesQuery(peer("e", "ΣΟΦΙΑ", true, true), "σοφια"));

  const std::vector<Peer> peers = {named, addressed, other};
  EXPECT_EQ(deviceRows(peers, kPairedList, ""), (std::vector<Peer>{named}));
  EXPECT_EQ(deviceRows(peers, kNearbyList, ""), (std::vector<Peer>{addressed})) << "offline unpaired ones are left out";
  EXPECT_EQ(deviceRows(peers, kNearbyList, "bureau"), (std::vector<Peer>{}));

  Peer mac = other;
  mac.Platform = "darwin";
  EXPECT_EQ(peerRowText(mac), "Mac  Mac · 10.0.0.3 • hors ligne · non appairé");
  EXPECT_EQ(peerRowText(named), "PC  Bureau pc-12 • en ligne · appairé");
  mac.Platform = "amiga";
  EXPECT_EQ(peerRowText(mac), "  Mac · 10.0.0.3 • hors ligne · non appairé");
}

}  // namespace
}  // namespace vrel::ui
