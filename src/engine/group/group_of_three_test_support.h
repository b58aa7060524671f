// A group of three engines in one process, each on its own simulated desktop and loopback
// address: alpha drives beta and gamma, which it found through discovery.
#pragma once

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/clipboard/scripted_clipboard_test_support.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/core/running_engine_test_support.h"
#include "engine/group/group_link.h"

namespace vrel::engine::testing {

inline bool armedFor(const Event& e, std::string_view peer) {
  const json::Value* armed = ev::find(e, "armed");
  return nameOf(e) == "sharing" && armed != nullptr && armed->asBool() == true && textOf(e, "peer_id") == peer;
}
inline std::function<bool(const Event&)> groupArmed() {
  return [](const Event& e) { return armedFor(e, kGroupPeerID); };
}
inline std::function<bool(const Event&)> warningStarting(std::string prefix) {
  return [prefix](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == "warning" && textOf(e, "message").starts_with(prefix);
  };
}
inline std::string ready(std::string_view name) { return std::string(kLogGroupPrefix) + std::string(name) + " prêt"; }

// Waits until a task sleeps on the group's pause clock.
inline bool awaitPause(const ManualClock& clock) {
  for (int i = 0; i < 2000 && clock.pendingTimers() == 0; ++i) std::this_thread::sleep_for(5ms);
  return clock.pendingTimers() > 0;
}

class GroupOfThree : public EngineFolders {
 protected:
  struct Node {
    std::string name;
    std::string host;
    EventLog log;
    std::unique_ptr<Engine> engine;
    std::optional<testing::Running> run;
    std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>();
    adapter::Mouse* mouse = nullptr;
    std::string id;
  };

  void TearDown() override {
    gate.release();
    for (Node& n : nodes) n.run.reset();
    for (Node& n : nodes) n.engine.reset();
    EngineFolders::TearDown();
  }

  // All three running, alpha paired with each member, every one seen by those it needs, and
  // alpha's layout holding the three side by side. `more` changes every node's configuration.
  void start(const std::function<void(Config&)>& more = {}) {
    int discovery = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      Node& n = nodes[i];
      n.name = std::array{"alpha", "beta", "gamma"}[i];
      n.host = "127.0.0." + std::to_string(i + 1);
      Config c = configFor(n.name, n.log);
      const int port = testing::freeTcpPort(n.host);
      c.ListenAddress = n.host + ":" + std::to_string(port);
      c.testAdvertisedPort = port;
      c.testDiscoveryBindHost = n.host;
      if (i == 0) {
        discovery = c.testDiscoveryPort;
        alphaDiscoveryPort = discovery;
        c.testDiscoveryTargets = std::vector{*net::IPAddress::parse("127.0.0.2"), *net::IPAddress::parse("127.0.0.3")};
        c.testGroupClock = &pauses;
      } else {
        c.testDiscoveryPort = discovery;
        c.testDiscoveryTargets = std::vector{*net::IPAddress::parse("127.0.0.1")};
      }
      c.testAdapter = [&n](std::unique_ptr<adapter::Mouse> mouse) {
        n.mouse = mouse.get();
        return mouse;
      };
      c.testClipboardWorker = [&n] { return Result<std::shared_ptr<clipboardadapter::NativeWorker>>(n.clipboard); };
      // Received files fit whatever this machine's disk holds.
      c.testFreeDiskBytes = [](const std::string&) -> Result<uint64_t> { return uint64_t{1} << 40; };
      if (i == 2) {
        c.Emit = [this, sink = n.log.sink()](const Event& e) {
          gate.pass(e);
          sink(e);
        };
      }
      if (more) more(c);
      auto made = Engine::New(c);
      ASSERT_TRUE(made) << made.error().text();
      n.engine = std::move(*made);
      n.id = n.engine->identity().ID;
    }
    for (Node* member : {&beta(), &gamma()}) {
      ASSERT_TRUE(alpha().engine->store().PutPair(testing::pairOf(member->engine->identity())));
      ASSERT_TRUE(member->engine->store().PutPair(testing::pairOf(alpha().engine->identity())));
    }
    for (Node& n : nodes) n.run.emplace(*n.engine);
    for (Node& n : nodes) ASSERT_GE(n.log.waitFor(named("engine_ready")), 0) << n.name;
    for (Node* member : {&beta(), &gamma()}) {
      ASSERT_GE(alpha().log.waitFor(testing::peerFound(member->id)), 0) << "alpha never found " << member->name;
      ASSERT_GE(member->log.waitFor(testing::peerFound(alpha().id)), 0) << member->name << " never found alpha";
    }
    Command layout = uiCommand("group_config");
    layout.GroupLayout = desktopgrid::Layout{{alpha().id, "", 0, 0, 0, 0}, {beta().id, "", 1, 0, 0, 0},
                                             {gamma().id, "", 0, 1, 0, 0}};
    ASSERT_TRUE(alpha().engine->Handle(layout));
  }

  // "group_start" on alpha, then both links ready.
  void startGroup() {
    const size_t from = alpha().log.events().size();
    ASSERT_TRUE(alpha().engine->Handle(uiCommand("group_start")));
    ASSERT_GE(alpha().log.waitFor(groupArmed(), 10s, from), 0);
    awaitLinks(from);
  }
  void awaitLinks(size_t from) {
    ASSERT_GE(alpha().log.waitFor(logged("info", ready("beta")), 10s, from), 0);
    ASSERT_GE(alpha().log.waitFor(logged("info", ready("gamma")), 10s, from), 0);
  }
  size_t mark(const Node& n) const { return n.log.events().size(); }
  // The snapshot's group "running" as alpha last reported it.
  bool lastRunning() {
    const auto events = alpha().log.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (nameOf(*it) == "snapshot") return ev::find(*it, "group")->find("running")->asBool() == true;
    }
    return false;
  }

  Node& alpha() { return nodes[0]; }
  Node& beta() { return nodes[1]; }
  Node& gamma() { return nodes[2]; }

  std::array<Node, 3> nodes;
  ManualClock pauses;  // alpha's redial and re-arm pauses
  int alphaDiscoveryPort = 0;
  testing::EventGate gate;  // holds gamma's events when a test asks it to
};

}  // namespace vrel::engine::testing
