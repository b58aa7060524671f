// Start-up sharing in a running engine whose retries run on a manual clock: what a remembered
// plan does at start, the remote resume asked of a peer played by a third identity, and the
// ways a pending resume ends.
#include "engine/guide/startup_sharing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "command/exchange.h"
#include "engine/commands/command_channel.h"
#include "engine/core/engine_test_support.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/core/running_engine_test_support.h"
#include "engine/engine.h"
#include "engine/group/group_layout.h"
#include "engine/group/group_link.h"
#include "identity/pinning.h"
#include "lanline/tls_loopback.h"
#include "net/tcp.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::isDisarmed;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::Running;
using testing::textOf;

const std::string kSecret(32, '\x5a');

std::function<bool(const Event&)> sessionIs(std::string role, std::string state) {
  return [=](const Event& e) {
    return nameOf(e) == "session" && textOf(e, "role") == role && textOf(e, "state") == state;
  };
}

bool isArmed(const Event& e) {
  const json::Value* armed = ev::find(e, "armed");
  return nameOf(e) == "sharing" && armed != nullptr && armed->asBool() == true;
}

// A paired computer on the command channel: it answers every request with `answer` and keeps
// what it was asked.
class CommandPeer {
 public:
  CommandPeer(const identity::Identity& id, int port, command::Response answer) : answer_(std::move(answer)) {
    auto listener = net::TcpListener::listen("127.0.0.2:" + std::to_string(port));
    EXPECT_TRUE(listener) << listener.error().text();
    listener_ = std::move(*listener);
    thread_ = std::thread([this, &id] {
      while (!stop_.context().done()) {
        auto conn = listener_->accept(stop_.context());
        if (!conn) return;
        auto stream = net::TlsStream::server(stop_.context(), std::move(*conn),
                                             identity::ServerTLSConfig(id, {std::string(kCommandProtocolID)}));
        if (!stream) continue;
        (void)command::Server(stop_.context(), **stream, kSecret, id.Fingerprint.substr(0, 16),
                              [this](const Context&, const command::Request& request) {
                                std::lock_guard lock(mu_);
                                requests_.push_back(request);
                                return answer_;
                              });
      }
    });
  }
  ~CommandPeer() {
    stop_.cancel();
    listener_->close();
    thread_.join();
  }
  std::vector<command::Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  command::Response answer_;
  CancelSource stop_{Context::background()};
  std::unique_ptr<net::TcpListener> listener_;
  mutable std::mutex mu_;
  std::vector<command::Request> requests_;
  std::thread thread_;
};

class StartupSharing : public testing::EngineFolders {
 protected:
  void TearDown() override {
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }

  // Builds the engine with the peer paired, lets `prepare` shape its settings (the plan
  // included) and runs it up to its first snapshot.
  void start(const std::function<void(Engine&, store::Configuration&)>& prepare) {
    logs = std::make_unique<EventLog>();
    clock = std::make_unique<ManualClock>();
    Config config = configFor("poste", *logs);
    config.testStartupClock = clock.get();
    discoveryPort = config.testDiscoveryPort;
    engine = newEngine(std::move(config));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->store().PutPair(testing::storedPair(peer, peer.Name, kSecret)));
    store::Configuration settings = engine->store().Configuration();
    prepare(*engine, settings);
    ASSERT_TRUE(engine->store().SetConfiguration(settings));
    running.emplace(*engine);
    ASSERT_GE(logs->waitFor(named("snapshot")), 0);
  }

  // Makes the engine's discovery see the peer, reachable at `port` of 127.0.0.2.
  void announce(int port) {
    // Discovery may not listen yet right after the first snapshot: announce until it hears.
    for (int i = 0; i < 50 && logs->waitFor(named("peer"), 0ms) < 0; ++i) {
      testing::announceNode(peer, port, discoveryPort);
      if (HasFatalFailure()) return;
      logs->waitFor(named("peer"), 100ms);
    }
    ASSERT_GE(logs->waitFor(named("peer"), 0ms), 0) << "the engine never saw the peer";
  }

  // Waits until a task sleeps on the start-up clock->
  bool awaitPause() {
    for (int i = 0; i < 1000; ++i) {
      if (clock->pendingTimers() > 0) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static void remotePlan(Engine&, store::Configuration& c, const std::string& peerID) {
    c.AutoShare = true;
    c.LastSharing = store::SharingPlan{"remote", peerID, "left"};
    c.ScreenOffset = 0.2;
    c.ScreenLocalScale = 1;
    c.ScreenRemoteScale = 2;
  }
  std::vector<Event> sharingEvents() const {
    std::vector<Event> out;
    for (const Event& e : logs->events()) {
      if (nameOf(e) == "sharing") out.push_back(e);
    }
    return out;
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<EventLog> logs;
  std::unique_ptr<Engine> engine;
  std::optional<Running> running;
  int discoveryPort = 0;
  const identity::Identity peer = lanline::testing::makeIdentity("Bureau");
};

TEST_F(StartupSharing, NothingHappensWithoutBothAutoShareAndAPlan) {
  struct Case {
    std::string name;
    bool autoShare;
    bool plan;
  };
  const Case cases[] = {{"auto_share without a plan", true, false}, {"a plan without auto_share", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start([&](Engine&, store::Configuration& s) {
      s.AutoShare = c.autoShare;
      if (c.plan) s.LastSharing = store::SharingPlan{"local", peer.ID, "right"};
    });
    EXPECT_LT(logs->waitFor(named("sharing"), 300ms), 0);
    EXPECT_LT(logs->waitFor(logged("info", std::string(kLogStartupResume)), 0ms), 0);
    EXPECT_EQ(clock->pendingTimers(), 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(StartupSharing, APlanWhosePeerWasUnpairedIsLoggedAndDisarmedWithoutRetry) {
  const std::string gone(32, 'c');
  start([&](Engine&, store::Configuration& s) {
    s.AutoShare = true;
    s.LastSharing = store::SharingPlan{"local", gone, "right"};
  });
  const std::string unavailable = std::string(kLogStartupUnavailable) + "appairez d’abord l’ordinateur à partager";
  const int warned = logs->waitFor(logged("warning", unavailable));
  ASSERT_GE(warned, 0);
  EXPECT_EQ(textOf(logs->events()[warned], "peer"), gone.substr(0, 8));
  ASSERT_GE(logs->waitFor(isDisarmed), 0);

  const auto sharing = sharingEvents();
  ASSERT_EQ(sharing.size(), 2u);
  EXPECT_TRUE(isArmed(sharing[0]));
  EXPECT_EQ(textOf(sharing[0], "peer_id"), gone);
  EXPECT_EQ(clock->pendingTimers(), 0u) << "no retry";
  EXPECT_TRUE(engine->store().Configuration().LastSharing) << "the plan stays stored";
}

TEST_F(StartupSharing, ASessionThatArrivedFirstKeepsTheIndicatorOn) {
  start([&](Engine& e, store::Configuration& s) {
    s.AutoShare = true;
    s.LastSharing = store::SharingPlan{"local", peer.ID, "right"};
    // The peer connected before the attempt could run.
    ASSERT_TRUE(e.reserveSessionWithReason(kRoleTarget, peer.ID, peer.Name).has_value());
  });
  ASSERT_GE(logs->waitFor(logged("info", std::string(kLogStartupResume))), 0);
  EXPECT_LT(logs->waitFor(isDisarmed, 300ms), 0);
  EXPECT_FALSE(engine->sourceIntentCurrent(1, peer.ID, "right", ScreenLayout{}));
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(StartupSharing, ALocalPlanArmsTheSourceIntent) {
  start([&](Engine&, store::Configuration& s) {
    s.AutoShare = true;
    s.LastSharing = store::SharingPlan{"local", peer.ID, "top"};
    s.ScreenOffset = 0.5;
  });
  const int resumed = logs->waitFor(logged("info", std::string(kLogStartupResume)));
  ASSERT_GE(resumed, 0);
  EXPECT_EQ(textOf(logs->events()[resumed], "peer"), peer.ID.substr(0, 8));
  // The intent's own loop takes over: it tries the peer, which is not on the network.
  const int session = logs->waitFor([&](const Event& e) {
    return nameOf(e) == "session" && textOf(e, "role") == "source" && textOf(e, "peer_id") == peer.ID;
  });
  EXPECT_GE(session, 0);
  EXPECT_TRUE(engine->sourceIntentCurrent(1, peer.ID, "top", ScreenLayout{.offset = 0.5}));
  EXPECT_TRUE(isArmed(sharingEvents().front()));
  EXPECT_FALSE(std::ranges::any_of(sharingEvents(), isDisarmed)) << "handed over without disarming";
}

TEST_F(StartupSharing, ARemotePlanAsksThePeerOnceDiscoverySeesItThenEveryTwoSeconds) {
  start([&](Engine& e, store::Configuration& s) { remotePlan(e, s, peer.ID); });
  ASSERT_GE(logs->waitFor(isArmed), 0);
  EXPECT_EQ(textOf(sharingEvents().front(), "peer_id"), peer.ID);

  // Not on the network: the attempt comes back every second.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(awaitPause());
    clock->advance(kStartupRetry);
  }
  const int port = testing::freeTcpPort("127.0.0.2");
  ASSERT_TRUE(awaitPause());  // the next attempt waits
  announce(port);             // nothing listens there yet: the request fails
  clock->advance(kStartupRetry);
  ASSERT_TRUE(awaitPause()) << "the failed request waits before it asks again";

  CommandPeer answering(peer, port, command::Response{.Accepted = true});
  clock->advance(kRemoteResumeRetry - 1ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(answering.requests().empty()) << "asked again before 2 s";
  clock->advance(1ms);
  ASSERT_GE(logs->waitFor(isDisarmed), 0) << "an accepted request ends the resume";

  const auto asked = answering.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (command::Request{.Type = "start_source",
                                        .Edge = "right",
                                        .ScreenOffset = -0.1,
                                        .ScreenLocalScale = 2,
                                        .ScreenRemoteScale = 1}));
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(StartupSharing, APeerThatRefusesIsLoggedAndNotAskedAgain) {
  const int port = testing::freeTcpPort("127.0.0.2");
  CommandPeer refusing(peer, port, command::Response{.Accepted = false, .Reason = "contrôle\ndistant désactivé"});
  start([&](Engine& e, store::Configuration& s) { remotePlan(e, s, peer.ID); });
  ASSERT_TRUE(awaitPause());
  announce(port);
  clock->advance(kStartupRetry);

  const std::string refused = std::string(kLogStartupRefused) + "contrôle distant désactivé";
  const int line = logs->waitFor(logged("warning", refused));
  ASSERT_GE(line, 0);
  EXPECT_EQ(textOf(logs->events()[line], "peer"), peer.ID.substr(0, 8));
  ASSERT_GE(logs->waitFor(isDisarmed), 0);
  clock->advance(10s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(refusing.requests().size(), 1u);
}

TEST_F(StartupSharing, StopOrAutoShareOffEndsAPendingResume) {
  struct Case {
    std::string name;
    std::function<Command()> command;
  };
  const Case cases[] = {
      {"stop",
       [] {
         Command c;
         c.Command = "stop";
         return c;
       }},
      {"auto_share turned off",
       [] {
         Command c;
         c.Command = "set_config";
         c.AutoShare = false;
         return c;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start([&](Engine& e, store::Configuration& s) { remotePlan(e, s, peer.ID); });
    ASSERT_TRUE(awaitPause()) << "retrying while the peer is offline";
    EXPECT_FALSE(std::ranges::any_of(sharingEvents(), isDisarmed)) << "armed stays shown meanwhile";

    ASSERT_TRUE(engine->Handle(c.command()));
    ASSERT_GE(logs->waitFor(isDisarmed), 0);
    for (int i = 0; i < 200 && clock->pendingTimers() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(clock->pendingTimers(), 0u) << "the retries have ended";
    TearDown();
    SetUp();
  }
}

TEST_F(StartupSharing, AGroupPlanIsAnnouncedWithAnEmptyPeer) {
  start([&](Engine&, store::Configuration& s) {
    s.AutoShare = true;
    s.LastSharing = store::SharingPlan{"group", "", ""};
  });
  ASSERT_GE(logs->waitFor(isArmed), 0);
  const Event first = sharingEvents().front();
  ASSERT_NE(ev::find(first, "peer_id"), nullptr);
  EXPECT_EQ(textOf(first, "peer_id"), "");
  // Without a valid group layout the plan cannot be resumed.
  EXPECT_GE(logs->waitFor([](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
           textOf(e, "message").starts_with(std::string(kLogStartupUnavailable));
  }),
            0);
  EXPECT_GE(logs->waitFor(isDisarmed), 0);
}

TEST_F(StartupSharing, AGroupPlanWithItsLayoutRunsTheGroupUntilStopped) {
  start([&](Engine& e, store::Configuration& s) {
    s.AutoShare = true;
    s.LastSharing = store::SharingPlan{"group", "", ""};
    ASSERT_TRUE(writeGroupLayoutFile(e.config().DataDirectory,
                                     {{e.identity().ID, "", 0, 0, 0, 0}, {peer.ID, "", 1, 0, 0, 0}}));
  });
  const int group = logs->waitFor([](const Event& e) { return isArmed(e) && textOf(e, "peer_id") == kGroupPeerID; });
  ASSERT_GE(group, 0);
  EXPECT_EQ(textOf(sharingEvents().front(), "peer_id"), "");
  EXPECT_GE(logs->waitFor([](const Event& e) {
    return nameOf(e) == "session" && textOf(e, "peer_id") == kGroupPeerID && textOf(e, "role") == "source";
  }),
            0);
  // The member is not on the network: no word of it while the group runs.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(engine->Handle(testing::uiCommand("stop")));
  ASSERT_TRUE(engine->waitInputWorkers(10s));
  EXPECT_GE(logs->waitFor(isDisarmed, 10s, static_cast<size_t>(group)), 0);
  for (const Event& e : logs->events()) {
    EXPECT_FALSE(nameOf(e) == "log" && textOf(e, "message").starts_with(std::string(kLogGroupPrefix)))
        << textOf(e, "message");
  }
}

class StartupSharingBetweenEngines : public testing::PairedEngines {};

TEST_F(StartupSharingBetweenEngines, RestartingWithALocalPlanDrivesThePeerAgain) {
  Config alphaConfig;
  start([&](Config& a, Config&) { alphaConfig = a; });
  store::Configuration settings = alpha->store().Configuration();
  settings.AutoShare = true;
  settings.LastSharing = store::SharingPlan{"local", idB, "right"};
  ASSERT_TRUE(alpha->store().SetConfiguration(settings));

  runA.reset();
  alpha.reset();
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  alpha = newEngine(alphaConfig);
  ASSERT_TRUE(alpha);
  runA.emplace(*alpha);

  EXPECT_GE(logA.waitFor(logged("info", std::string(kLogStartupResume)), 10s, fromA), 0);
  EXPECT_GE(logA.waitFor(sessionIs("source", "connected_local"), 20s, fromA), 0) << "alpha never drove beta again";
  EXPECT_GE(logB.waitFor(sessionIs("target", "connected_local"), 10s, fromB), 0);
  ASSERT_TRUE(alpha->Handle([] {
    Command stop;
    stop.Command = "stop";
    return stop;
  }()));
}

}  // namespace
}  // namespace vrel::engine
