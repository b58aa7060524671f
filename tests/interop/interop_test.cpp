// The Windows build of the protocol packages, run under Wine on a host of its own, against
// the Linux node on another: discovery finds the node, pairing shows the same code on both
// sides and each side's decision reaches the other, and commands cross the command channel,
// so that both builds speak the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>

#include "base/testing_temp_folder.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "wine_process.h"

namespace vrel::interop {
namespace {

using e2e::NodeProcess;
using e2e::textOf;

constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
// Names that carry letters outside ASCII across, and back.
constexpr const char* kNodeName = "Poste Linux é";
constexpr const char* kPeerName = "Poste Wine ü";
// A new Wine prefix takes most of a minute to make, more on a loaded machine.
constexpr std::chrono::minutes kPeerStart{5};

// Kept beside the build between runs, and used by this test alone.
constexpr const char* kWinePrefix = VREL_INTEROP_WINE_PREFIX;

std::function<bool(const json::Value&)> message(const std::string& text) {
  return [text](const json::Value& e) { return textOf(e, "message") == text; };
}

class WindowsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("VREL_WINDOWS_INTEROP_PEER");
    if (exe == nullptr || *exe == '\0') {
      GTEST_SKIP() << "no Windows build given: VREL_WINDOWS_INTEROP_PEER names its vrel-interop-peer.exe";
    }
    exe_ = exe;
    auto hosts = e2e::LanHosts::create(2);
    ASSERT_TRUE(hosts) << "a Windows build was given, but no hosts: " << hosts.error().text();
    hosts_ = std::move(*hosts);
    node_.emplace(kNodeProgram, (*hosts_)[0].netns, folder_.path() + "/linux", kNodeName);
    auto ready = node_->waitEvent("engine_ready");
    ASSERT_TRUE(ready) << "fatal: " << node_->lastFatal();
    nodeID_ = textOf(*ready->find("local"), "id");
    nodePlatform_ = textOf(*ready->find("local"), "platform");
  }

  void TearDown() override {
    // Both programs end before their namespaces go.
    peer_.reset();
    wine_.reset();
    node_.reset();
    hosts_.reset();
  }

  // Starts the peer on the other host with `steps`, each naming the node as `{node}`.
  void startPeer(std::vector<std::string> steps) {
    for (std::string& step : steps) step = std::regex_replace(step, std::regex("\\{node\\}"), nodeID_);
    wine_ = std::make_unique<WineServer>(kWinePrefix);
    std::vector<std::string> args{"--data-dir", "Z:" + folder_.path() + "/windows", "--name", kPeerName};
    args.insert(args.end(), steps.begin(), steps.end());
    auto peer = WineProcess::start(*wine_, exe_, args, {.netns = (*hosts_)[1].netns});
    ASSERT_TRUE(peer) << peer.error().text();
    peer_ = std::move(*peer);
    auto id = peer_->waitLine("ready", 0, kPeerStart);
    ASSERT_TRUE(id) << "the Windows peer did not start:\n" << peer_->transcript();
    peerID_ = *id;
  }

  // Waits for the peer's next pairing prompt from line `fromPeer` on, checks that the node
  // shows the same one and answers the node's as `nodeAccepts`.
  void answerPrompt(size_t fromPeer, bool nodeAccepts) {
    const size_t fromNode = node_->eventCount();
    auto code = peer_->waitLine("code", fromPeer);
    ASSERT_TRUE(code) << peer_->transcript();
    auto prompt = node_->waitEvent("pair_prompt", fromNode);
    ASSERT_TRUE(prompt);
    std::istringstream words(*code);
    std::string digits, request;
    words >> digits >> request;
    EXPECT_TRUE(std::regex_match(digits, std::regex("[0-9]{6}")));
    EXPECT_EQ(textOf(*prompt, "code"), digits);
    EXPECT_EQ(textOf(*prompt, "request_id"), request);
    EXPECT_EQ(textOf(*prompt, "peer_id"), peerID_);
    EXPECT_EQ(textOf(*prompt, "name"), kPeerName);
    EXPECT_EQ(textOf(*prompt, "platform"), "windows");
    EXPECT_EQ(prompt->find("incoming")->asBool(), true);
    ASSERT_TRUE(node_->send(R"({"command":"pair_decision","request_id":")" + request + R"(","accept":)" +
                            (nodeAccepts ? "true" : "false") + "}"));
  }

  std::string exe_;
  TempFolder folder_;
  std::unique_ptr<e2e::LanHosts> hosts_;
  std::optional<NodeProcess> node_;
  std::unique_ptr<WineServer> wine_;
  std::unique_ptr<WineProcess> peer_;
  std::string nodeID_, nodePlatform_, peerID_;
};

TEST_F(WindowsPeer, ARefusalOnEitherSideEndsBoth) {
  struct Case {
    std::string name;
    std::string step;
    bool nodeAccepts;
    std::string peerError;
    std::string nodeWarning;
  };
  const Case cases[] = {
      {"the Windows side refuses", "pair {node} refuse", true, "pairing cancelled locally",
       "Appairage entrant non terminé : pairing cancelled by client"},
      {"the Linux side refuses", "pair {node} accept", false, "pairing rejected: refusé sur l’appareil distant",
       "Appairage entrant non terminé : pairing rejected locally"},
  };
  std::vector<std::string> steps;
  for (const Case& c : cases) steps.push_back(c.step);
  ASSERT_NO_FATAL_FAILURE(startPeer(steps));
  size_t fromPeer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t fromNode = node_->eventCount();
    ASSERT_NO_FATAL_FAILURE(answerPrompt(fromPeer, c.nodeAccepts));
    EXPECT_EQ(peer_->waitLine("pair_failed", fromPeer, std::chrono::seconds(60), &fromPeer), c.peerError)
        << peer_->transcript();
    ++fromPeer;
    EXPECT_TRUE(node_->waitEvent("log", fromNode, message(c.nodeWarning)));
  }
  EXPECT_FALSE(peer_->waitLine("paired", 0, std::chrono::milliseconds(0)));
  EXPECT_FALSE(node_->waitEvent("paired", 0, nullptr, std::chrono::milliseconds(0)));
}

TEST_F(WindowsPeer, BothAcceptAndCommandsCrossTheChannel) {
  ASSERT_NO_FATAL_FAILURE(startPeer({"pair {node} accept", "ask {node} stop", "ask {node} start_source left"}));
  ASSERT_NO_FATAL_FAILURE(answerPrompt(0, true));
  EXPECT_EQ(peer_->waitLine("paired"), nodeID_ + " " + nodePlatform_ + " " + kNodeName) << peer_->transcript();
  auto paired = node_->waitEvent("paired");
  ASSERT_TRUE(paired);
  EXPECT_EQ(textOf(*paired, "peer_id"), peerID_);
  EXPECT_EQ(textOf(*paired, "name"), kPeerName);
  EXPECT_EQ(textOf(*paired, "platform"), "windows");

  size_t stop = 0;
  // Refused by the node in its own words: both proofs of the pair secret held.
  EXPECT_EQ(peer_->waitLine("answer", 0, std::chrono::seconds(60), &stop), "refused aucune session avec cet appareil")
      << peer_->transcript();
  // Accepted, and the node acts on it: it arms its sharing towards the Windows computer.
  EXPECT_EQ(peer_->waitLine("answer", stop + 1), "accepted ") << peer_->transcript();
  auto armed = node_->waitEvent("sharing");
  ASSERT_TRUE(armed);
  EXPECT_EQ(textOf(*armed, "peer_id"), peerID_);
  EXPECT_EQ(armed->find("armed")->asBool(), true);
}

}  // namespace
}  // namespace vrel::interop
