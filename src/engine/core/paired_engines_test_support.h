// Two paired engines in one process, each on its own simulated desktop: alpha listens on
// 127.0.0.1 and beta on 127.0.0.2, and each finds the other through discovery.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/mouse.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "net/address.h"

namespace vrel::engine::testing {

inline const std::string kPairedSecret(32, '\x5a');

inline store::Pair pairOf(const identity::Identity& peer, std::string_view secret = kPairedSecret) {
  return storedPair(peer, peer.Name, secret);
}

// True for a "peer" event that names `id`.
inline std::function<bool(const Event&)> peerFound(std::string id) {
  return [id](const Event& e) {
    const json::Value* peer = ev::find(e, "peer");
    const json::Value* peerID = peer != nullptr ? peer->find("id") : nullptr;
    return nameOf(e) == "peer" && peerID != nullptr && peerID->asString() != nullptr && *peerID->asString() == id;
  };
}

class PairedEngines : public EngineFolders {
 protected:
  void TearDown() override {
    runA.reset();
    runB.reset();
    alpha.reset();
    beta.reset();
    EngineFolders::TearDown();
  }

  // Both engines running and paired (unless `paired` is false), each seen by the other's
  // discovery. `configure` changes their settings first.
  void start(const std::function<void(Config&, Config&)>& configure = {}, bool paired = true) {
    Config a = configFor("alpha", logA);
    Config b = configFor("beta", logB);
    alphaDesktop = desktops[0].get();
    betaDesktop = desktops[1].get();
    const int alphaPort = freeTcpPort("127.0.0.1");
    a.ListenAddress = "127.0.0.1:" + std::to_string(alphaPort);
    a.testAdvertisedPort = alphaPort;
    const int betaPort = freeTcpPort("127.0.0.2");
    b.ListenAddress = "127.0.0.2:" + std::to_string(betaPort);
    b.testAdvertisedPort = betaPort;
    findEachOther(a, b);
    a.testAdapter = [this](std::unique_ptr<adapter::Mouse> mouse) {
      alphaMouse = mouse.get();
      return mouse;
    };
    b.testAdapter = [this](std::unique_ptr<adapter::Mouse> mouse) {
      betaMouse = mouse.get();
      return mouse;
    };
    discoveryPort = a.testDiscoveryPort;
    if (!betaHearsAlpha) {
      // Beta listens where nobody announces or answers; alpha hears of beta from the test alone.
      a.testDiscoveryTargets = std::vector<net::IPAddress>{};
      b.testDiscoveryPort = freeUdpPort();
    }
    if (configure) configure(a, b);
    alpha = newEngine(a);
    beta = newEngine(b);
    ASSERT_TRUE(alpha && beta);
    idA = alpha->identity().ID;
    idB = beta->identity().ID;
    if (paired) {
      ASSERT_TRUE(alpha->store().PutPair(pairOf(beta->identity())));
      ASSERT_TRUE(beta->store().PutPair(pairOf(alpha->identity())));
    }
    runA.emplace(*alpha);
    runB.emplace(*beta);
    ASSERT_GE(logA.waitFor(named("engine_ready")), 0);
    ASSERT_GE(logB.waitFor(named("engine_ready")), 0);
    if (!betaHearsAlpha) return announceBetaToAlpha(*net::splitHostPort(b.ListenAddress));
    ASSERT_GE(logA.waitFor(peerFound(idB)), 0) << "alpha never found beta";
    ASSERT_GE(logB.waitFor(peerFound(idA)), 0) << "beta never found alpha";
  }

  // Until alpha lists beta, listening at `listener`; alpha forgets it 4 s after.
  void announceBetaToAlpha(const std::pair<std::string, std::string>& listener) {
    for (int tries = 0; tries < 100; ++tries) {
      announceNode(beta->identity(), std::stoi(listener.second), discoveryPort);
      if (logA.waitFor(peerFound(idB), 100ms) >= 0) return;
    }
    FAIL() << "alpha never found beta";
  }

  void changeSettings(Engine& engine, const std::function<void(store::Configuration&)>& change) {
    store::Configuration c = engine.store().Configuration();
    change(c);
    ASSERT_TRUE(engine.store().SetConfiguration(c));
  }

  EventLog logA, logB;
  std::unique_ptr<Engine> alpha, beta;
  win::Desktop* alphaDesktop = nullptr;
  win::Desktop* betaDesktop = nullptr;
  adapter::Mouse* alphaMouse = nullptr;
  adapter::Mouse* betaMouse = nullptr;
  std::string idA, idB;
  int discoveryPort = 0;
  bool betaHearsAlpha = true;  // false: beta's discovery never lists alpha
  std::optional<Running> runA, runB;
};

}  // namespace vrel::engine::testing
