// Engines for the tests: a temporary data folder and roaming folder, a simulated desktop per
// engine, discovery on loopback addresses, and a collector of the events an engine writes.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "discovery/advertisement.h"
#include "engine/core/config.h"
#include "engine/core/event.h"
#include "engine/engine.h"
#include "identity/identity.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "store/pair.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::engine::testing {

class EventLog {
 public:
  EmitFunc sink() {
    return [this](const Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits up to `limit` for an event from index `from` on that `match` accepts; its index, or -1.
  int waitFor(const std::function<bool(const Event&)>& match, std::chrono::milliseconds limit = std::chrono::seconds(10),
              size_t from = 0) {
    std::unique_lock lock(mu_);
    int found = -1;
    cv_.wait_for(lock, limit, [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

inline std::string textOf(const Event& e, std::string_view key) {
  const json::Value* v = ev::find(e, key);
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}
inline std::string nameOf(const Event& e) { return textOf(e, "event"); }
inline std::function<bool(const Event&)> named(std::string name) {
  return [name](const Event& e) { return nameOf(e) == name; };
}
inline std::function<bool(const Event&)> logged(std::string level, std::string message) {
  return [=](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == level && textOf(e, "message") == message;
  };
}

// An engine running on its own thread until the test stops it; `clock` is the engine's time.
class Running {
 public:
  explicit Running(Engine& engine, const Clock& clock = systemClock())
      : engine_(engine),
        stop_(Context::background(clock)),
        thread_([this] { result_.emplace(engine_.Run(stop_.context())); }) {}
  ~Running() { (void)stop(); }
  Result<void> stop() {
    stop_.cancel();
    if (thread_.joinable()) thread_.join();
    return *result_;
  }
  // Waits for Run to end by itself.
  Result<void> wait() {
    if (thread_.joinable()) thread_.join();
    return *result_;
  }

 private:
  Engine& engine_;
  CancelSource stop_;
  std::optional<Result<void>> result_;
  std::thread thread_;
};

inline const std::string kStoredSecret(32, 's');

// A pairing with the computer `id` as the store keeps it; `fingerprint` is its certificate's
// SHA-256 in hex, which a test that never meets the peer may make up.
inline store::Pair storedPair(std::string_view id, std::string name, std::string fingerprint,
                              std::string_view secret = kStoredSecret) {
  return store::Pair{.DeviceID = std::string(id),
                     .Name = std::move(name),
                     .Platform = "windows",
                     .Fingerprint = std::move(fingerprint),
                     .Secret = base64::encodeRaw(secret),
                     .PairedAt = {},
                     .LastConnected = {}};
}
// The pairing with `peer`'s own certificate, under `name`.
inline store::Pair storedPair(const identity::Identity& peer, std::string name,
                              std::string_view secret = kStoredSecret) {
  return storedPair(peer.ID, std::move(name), hex::encode(peer.Fingerprint), secret);
}

// A command of the user interface with the fields that starting and stopping read.
inline Command uiCommand(std::string name, std::string_view peer = {}, std::string controller = {},
                         std::string edge = {}) {
  Command c;
  c.Command = std::move(name);
  c.PeerID = peer;
  c.Controller = std::move(controller);
  c.Edge = std::move(edge);
  return c;
}

// A port below the system's range of ephemeral ports that `takes` can bind right now. A port
// the system picked could be handed to another test's outgoing socket before the engine binds it.
inline int unassignedPort(const std::function<bool(int)>& takes) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int tries = 0; tries < 200; ++tries) {
    if (const int port = pick(random); takes(port)) return port;
  }
  ADD_FAILURE() << "no free port between 20000 and 32000";
  return 0;
}

// A UDP port nobody uses on loopback right now.
inline int freeUdpPort() {
  return unassignedPort([](int port) { return static_cast<bool>(net::UdpSocket::listen("127.0.0.1:" + std::to_string(port))); });
}

// A TCP port free on `host` right now.
inline int freeTcpPort(const std::string& host) {
  return unassignedPort([&](int port) { return static_cast<bool>(net::TcpListener::listen(host + ":" + std::to_string(port))); });
}

// Lets two engines find each other through discovery on loopback: `b` announces from
// 127.0.0.2, `a` from 127.0.0.1, each to the other. Where `b` listens is the caller's.
inline void findEachOther(Config& a, Config& b) {
  b.testDiscoveryBindHost = "127.0.0.2";
  b.testDiscoveryPort = a.testDiscoveryPort;
  a.testDiscoveryTargets = std::vector<net::IPAddress>{*net::IPAddress::parse("127.0.0.2")};
  b.testDiscoveryTargets = std::vector<net::IPAddress>{*net::IPAddress::parse("127.0.0.1")};
}

// Sends `node`'s discovery announcement from 127.0.0.2 to the engine listening for discovery on
// 127.0.0.1:`discoveryPort`; the node is reachable at `controlPort` of 127.0.0.2.
inline void announceNode(const identity::Identity& node, int controlPort, int discoveryPort) {
  auto sender = net::UdpSocket::listen("127.0.0.2:0");
  ASSERT_TRUE(sender) << sender.error().text();
  auto datagram = discovery::encodeAdvertisement(discovery::Advertisement{.V = discovery::SchemaVersion,
                                                                          .Type = std::string(discovery::kAnnounceType),
                                                                          .DeviceID = node.ID,
                                                                          .Name = node.Name,
                                                                          .Platform = "windows",
                                                                          .ControlPort = controlPort,
                                                                          .Fingerprint = hex::encode(node.Fingerprint),
                                                                          .BootID = "boot-0001",
                                                                          .Capabilities = {"mouse_source", "mouse_target"},
                                                                          .ScreenWidth = 1920,
                                                                          .ScreenHeight = 1080});
  ASSERT_TRUE(datagram);
  const net::SocketAddress to{*net::IPAddress::parse("127.0.0.1"), static_cast<uint16_t>(discoveryPort)};
  ASSERT_TRUE((*sender)->writeTo(Context::background(), *datagram, to));
}

// A temporary folder holding the engine's data folder and the user's roaming folder (where the
// vault keys live), removed at the end.
class EngineFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vrel-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    ::setenv("XDG_CONFIG_HOME", (root / "roaming").c_str(), 1);
    ::setenv("VREL_WIN_MACHINE_ID", "engine-test-machine", 1);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // An engine made from `config`; null, with the test failed, when it cannot be made.
  static std::unique_ptr<Engine> newEngine(Config config) {
    auto made = Engine::New(std::move(config));
    EXPECT_TRUE(made) << made.error().text();
    return made ? std::move(*made) : nullptr;
  }

  // An engine's settings on its own desktop; discovery stays silent unless a test gives it targets.
  Config configFor(std::string name, EventLog& log) {
    desktops.push_back(win::Desktop::create());
    Config c;
    c.DataDirectory = (root / name).string();
    c.DeviceName = name;
    c.ListenAddress = "127.0.0.1:0";
    c.Emit = log.sink();
    c.testDesktop = desktops.back().get();
    c.testDiscoveryBindHost = "127.0.0.1";
    c.testDiscoveryPort = freeUdpPort();
    c.testDiscoveryTargets = std::vector<net::IPAddress>{};
    return c;
  }

  std::filesystem::path root;
  std::vector<std::shared_ptr<win::Desktop>> desktops;
};

// One engine, "poste", made but not running, and the events it writes.
class OneEngine : public EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    Config config = configFor("poste", log);
    configure(config);
    engine = newEngine(std::move(config));
    ASSERT_TRUE(engine);
  }
  // A fixture's own settings for the engine, applied before it is made.
  virtual void configure(Config&) {}
  void TearDown() override {
    engine.reset();
    EngineFolders::TearDown();
  }

  EventLog log;
  std::unique_ptr<Engine> engine;
};

// Puts game.exe in the foreground and waits until the application key filter's thread has
// seen it.
inline void focusGameBehindKeyFilter(win::Driver& driver) {
  win::ForeignWindow game;
  game.processId = 701;
  game.imageName = u"C:\\Games\\game.exe";
  ASSERT_TRUE(driver.setForeground(driver.createWindow(game)));
  const auto hooks = driver.hooks();
  auto filter = std::ranges::find(hooks, win::WH_KEYBOARD_LL, &win::HookInfo::type);
  ASSERT_NE(filter, hooks.end());
  ASSERT_TRUE(driver.waitIdle(filter->threadId));
}

}  // namespace vrel::engine::testing
