#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "lanline/tls_loopback.h"

namespace vrel::engine {
namespace {

// The engine's keyboard operations over its own store and identity.
class EngineKeyboards : public testing::OneEngine {
 protected:
  void configure(Config& config) override { config.Platform = "linux"; }
  void SetUp() override {
    OneEngine::SetUp();
    ASSERT_TRUE(engine->store().PutPair(testing::storedPair(peer(), "Bureau de Bob")));
  }
  static const identity::Identity& peer() {
    static const identity::Identity bob = lanline::testing::makeIdentity("Bob");
    return bob;
  }
  KeyboardDevice peerKeyboard(uint64_t revision) const {
    KeyboardDevice d{.ID = peer().ID, .Name = "Bob", .Platform = "windows"};
    d.Profile.Revision = revision;
    return d;
  }
};

TEST_F(EngineKeyboards, CachesByTheStoredPairAndBuildsTheLocalKeyboardFromTheSettings) {
  ASSERT_TRUE(engine->cacheKeyboard(peer().ID, peerKeyboard(2)));
  EXPECT_EQ(engine->remoteKeyboard(peer().ID)->Name, "Bureau de Bob");
  KeyboardDevice darwin = peerKeyboard(3);
  darwin.Platform = "darwin";
  EXPECT_EQ(engine->cacheKeyboard(peer().ID, darwin).error().text(), kErrKeyboardIdentity);
  ASSERT_TRUE(engine->store().RemovePair(peer().ID));
  EXPECT_EQ(engine->cacheKeyboard(peer().ID, peerKeyboard(3)).error().text(), kErrKeyboardIdentity);
  EXPECT_EQ(engine->remoteKeyboard(peer().ID)->Profile.Revision, 2u);

  store::Configuration settings = engine->store().Configuration();
  settings.DeviceKeyboard.Revision = 4;
  settings.DeviceKeyboard.Layout[20].Normal = "a";
  ASSERT_TRUE(engine->store().SetConfiguration(settings));
  EXPECT_EQ(engine->localKeyboard(), localKeyboardOf(engine->identity().ID, engine->identity().Name, "linux",
                                                     settings.DeviceKeyboard));
}

TEST_F(EngineKeyboards, ALinuxNodeTakesTheDevicePathOnceItsKeyboardHasLegends) {
  ASSERT_TRUE(engine->cacheKeyboard(peer().ID, peerKeyboard(1)));
  EXPECT_FALSE(engine->keyboardModeAtBoundary(peer().ID, {}, true));

  store::Configuration settings = engine->store().Configuration();
  settings.DeviceKeyboard.Layout[20].Normal = "a";
  ASSERT_TRUE(engine->store().SetConfiguration(settings));
  EXPECT_TRUE(engine->keyboardModeAtBoundary(peer().ID, {}, false));
  EXPECT_FALSE(engine->keyboardModeAtBoundary(peer().ID, {20}, false));
}

TEST_F(EngineKeyboards, KeyboardInfoOnlyForThePeerOfTheSession) {
  EXPECT_EQ(engine->handleKeyboardInfo(peer().ID).Reason, kRefuseNotSharing);

  auto session = engine->reserveSessionWithReason("target", peer().ID, "Bureau de Bob");
  ASSERT_TRUE(session);
  const command::Response accepted = engine->handleKeyboardInfo(peer().ID);
  EXPECT_TRUE(accepted.Accepted);
  EXPECT_EQ(decodeKeyboardReply(accepted.Data).value(), engine->localKeyboard());
  EXPECT_EQ(engine->handleKeyboardInfo("ffffffffffffffffffffffffffffffff").Reason, kRefuseNotSharing);
  engine->finishSession(session->id, peer().ID, "target");
}

}  // namespace
}  // namespace vrel::engine
