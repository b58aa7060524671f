#include "engine/keyboard/key_pipeline.h"

#include <gtest/gtest.h>

#include <set>

namespace vrel::engine {
namespace {

using keymap::keyOutput;
using keymap::Output;
using keymap::textOutput;

const std::string kPeer = "0123456789abcdef0123456789abcdef";
constexpr uint16_t kQ = 20;  // the physical key that prints "a" on this computer's keyboard
constexpr uint16_t kA = 4;
constexpr uint16_t kB = 5;

adapter::Event key(uint16_t usage, bool down, bool repeat = false) {
  adapter::Event e;
  e.Type = "key";
  e.KeyUsage = usage;
  e.Repeat = repeat;
  e.Down = down;
  return e;
}

// A workshop capture that takes chosen keys and counts its resets.
class FakeCapture : public KeyCapture {
 public:
  bool captureSourceKey(const adapter::Event& e) override { return take.contains(e.KeyUsage); }
  void resetKeyboardCapture() override { ++resets; }
  std::set<uint16_t> take;
  int resets = 0;
};

// A source session's use of the pipeline for one key: capture, boundary, its own record of
// the keys held on the peer, translation.
struct Session {
  std::optional<KeyOutputs> send(const adapter::Event& e) {
    if (!pipeline.pass(e)) return std::nullopt;
    pipeline.atBoundary(held);
    if (e.Down) {
      held.insert(e.KeyUsage);
    } else {
      held.erase(e.KeyUsage);
    }
    return pipeline.translate(e, settings);
  }
  KeyPipeline& pipeline;
  store::Configuration& settings;
  keymap::UsageSet held{};
};

class KeyPipelineTest : public ::testing::Test {
 protected:
  KeyPipelineTest() {
    settings.KeyboardProfile = "physical";
    settings.DeviceKeyboard.Layout[kQ].Normal = "a";
  }
  void cachePeer(bool textKeyIdentity = false, keymap::DeviceProfile profile = {}) {
    ASSERT_TRUE(keyboards.cache(kPeer, KeyboardDevice{.TextKeyIdentity = textKeyIdentity, .ID = kPeer,
                                                      .Platform = "windows", .Profile = std::move(profile)}));
  }

  store::Configuration settings;
  KeyboardState keyboards{
      [](std::string_view id) {
        store::Pair pair;
        pair.DeviceID = id;
        pair.Platform = "windows";
        return std::optional<store::Pair>(pair);
      },
      [this] { return localKeyboardOf("local", "Poste", "windows", settings.DeviceKeyboard); }};
};

TEST_F(KeyPipelineTest, WithoutAWorkshopCaptureEveryKeyPasses) {
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
  for (uint16_t usage : {kA, kQ, uint16_t(224), uint16_t(231)}) {
    for (bool down : {true, false}) EXPECT_TRUE(pipeline.pass(key(usage, down)));
  }
}

TEST_F(KeyPipelineTest, ACapturedKeyGoesNoFurther) {
  cachePeer();
  FakeCapture capture;
  capture.take = {kQ};
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows", &capture);
  Session session{pipeline, settings};
  EXPECT_FALSE(session.send(key(kQ, true)));
  EXPECT_FALSE(session.send(key(kQ, false)));
  EXPECT_TRUE(session.held.empty());
  auto sent = session.send(key(kB, true));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->outputs, std::vector<Output>{keyOutput(kB, true)});

  pipeline.reset();
  EXPECT_EQ(capture.resets, 1);
}

TEST_F(KeyPipelineTest, RulePathWithoutAPeerKeyboardDevicePathWithOne) {
  settings.KeyboardOverrides[keymap::OverrideKey("windows", "windows", kA)] = 5;
  {
    KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
    EXPECT_FALSE(pipeline.deviceMode());
    Session session{pipeline, settings};
    // The physical key as it is, with the configured overrides.
    EXPECT_EQ(session.send(key(kQ, true))->outputs, std::vector<Output>{keyOutput(kQ, true)});
    EXPECT_EQ(session.send(key(kQ, false))->outputs, std::vector<Output>{keyOutput(kQ, false)});
    EXPECT_EQ(session.send(key(kA, true))->outputs, std::vector<Output>{keyOutput(kB, true)});
  }
  cachePeer();
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
  EXPECT_TRUE(pipeline.deviceMode());
  Session session{pipeline, settings};
  // The letter printed on the key, whatever key it sits on here.
  auto sent = session.send(key(kQ, true));
  EXPECT_EQ(sent->outputs, std::vector<Output>{keyOutput(kA, true)});
  EXPECT_FALSE(sent->textKeyUsage);
}

TEST_F(KeyPipelineTest, ThePathChangesOnlyOnceNoKeyIsHeld) {
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
  Session session{pipeline, settings};
  EXPECT_EQ(session.send(key(225, true))->outputs, std::vector<Output>{keyOutput(225, true)});
  EXPECT_EQ(session.send(key(kQ, true))->outputs, std::vector<Output>{keyOutput(kQ, true)});

  cachePeer();  // the peer's keyboard arrives while two keys are down
  EXPECT_EQ(session.send(key(kQ, false))->outputs, std::vector<Output>{keyOutput(kQ, false)});
  EXPECT_FALSE(pipeline.deviceMode());
  EXPECT_EQ(session.send(key(225, false))->outputs, std::vector<Output>{keyOutput(225, false)});
  EXPECT_FALSE(pipeline.deviceMode());

  // The first key after all keys are up takes the new path.
  EXPECT_EQ(session.send(key(kQ, true))->outputs, std::vector<Output>{keyOutput(kA, true)});
  EXPECT_TRUE(pipeline.deviceMode());
}

TEST_F(KeyPipelineTest, AReleaseMatchesItsPressAcrossAProfileChange) {
  cachePeer();
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
  Session session{pipeline, settings};
  EXPECT_EQ(session.send(key(kQ, true))->outputs, std::vector<Output>{keyOutput(kA, true)});
  settings.DeviceKeyboard.Layout[kQ].Normal = "b";
  EXPECT_EQ(session.send(key(kQ, true, true))->outputs, std::vector<Output>{keyOutput(kA, true, true)});
  EXPECT_EQ(session.send(key(kQ, false))->outputs, std::vector<Output>{keyOutput(kA, false)});
  // The next press follows the new legend.
  EXPECT_EQ(session.send(key(kQ, true))->outputs, std::vector<Output>{keyOutput(kB, true)});

  // After a reset, a release whose press was forgotten follows the current legend.
  pipeline.reset();
  EXPECT_TRUE(session.send(key(kQ, false))->outputs.empty());
}

TEST_F(KeyPipelineTest, TextsCarryTheirKeyWhenThePeerTakesIt) {
  keymap::DeviceProfile peerProfile;
  peerProfile.Bindings[kA].Normal = "é";
  cachePeer(true, peerProfile);
  KeyPipeline pipeline(keyboards, kPeer, "windows", "windows");
  Session session{pipeline, settings};
  auto sent = session.send(key(kQ, true));
  EXPECT_EQ(sent->outputs, std::vector<Output>{textOutput(kA, "é", "")});
  EXPECT_TRUE(sent->textKeyUsage);
}

}  // namespace
}  // namespace vrel::engine
