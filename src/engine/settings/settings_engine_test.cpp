// "set_config" and the screen profile commands through Handle, on an engine with its real store
// and its input adapter on a simulated desktop.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/group/group_layout.h"
#include "engine/settings/screen_profiles.h"
#include "engine/settings/settings.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::textOf;

const std::string kB(32, 'b');

class EngineSettings : public testing::OneEngine {
 protected:
  void configure(Config& config) override { config.ClipboardAgent = clipboardAgent; }
  void SetUp() override {
    OneEngine::SetUp();
    ASSERT_TRUE(engine->store().PutPair(testing::storedPair(kB, "B", kB + kB)));
  }

  Result<void> setConfig(const std::function<void(Command&)>& fill) {
    Command c;
    c.Command = "set_config";
    fill(c);
    return engine->Handle(c);
  }
  Result<void> profile(std::string command, std::string name) {
    Command c;
    c.Command = std::move(command);
    c.ProfileName = std::move(name);
    c.PeerID = kB;
    c.Controller = "local";
    return engine->Handle(c);
  }
  // A value of the "config" object of the last event, which must be a snapshot.
  json::Value lastSetting(std::string_view key) {
    const auto events = log.events();
    EXPECT_FALSE(events.empty());
    if (events.empty()) return {};
    EXPECT_EQ(nameOf(events.back()), "snapshot");
    const json::Value* config = ev::find(events.back(), "config");
    const json::Value* value = config != nullptr ? config->find(key) : nullptr;
    return value != nullptr ? *value : json::Value();
  }
  std::vector<std::string> eventNamesFrom(size_t from) {
    std::vector<std::string> names;
    const auto events = log.events();
    for (size_t i = from; i < events.size(); ++i) names.push_back(nameOf(events[i]));
    return names;
  }

  std::string clipboardAgent;
};

TEST_F(EngineSettings, StoredSettingsAndTheStoreRefusalEachEndWithASnapshot) {
  ASSERT_TRUE(setConfig([](Command& c) { c.MouseScale = 1.5; }));
  EXPECT_EQ(engine->store().MouseScale(), 1.5);
  EXPECT_EQ(lastSetting("mouse_scale").numberLiteral(), "1.5");

  auto refused = setConfig([](Command& c) {
    c.MouseScale = 7;
    c.Edge = "left";
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "mouse scale 7.000 is outside the supported 0.5..2.0 range");
  EXPECT_EQ(*lastSetting("edge").asString(), "right");
  EXPECT_EQ(engine->store().MouseScale(), 1.5);
}

TEST_F(EngineSettings, TheCommandsOwnRefusalsTouchNothing) {
  const size_t before = log.events().size();
  auto edge = setConfig([](Command& c) { c.Edge = "centre"; });
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error().text(), kErrInvalidEdge);
  auto plan = setConfig([](Command& c) { c.AutoShare = true; });
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().text(), kErrNothingToRemember);
  EXPECT_EQ(log.events().size(), before);
  EXPECT_FALSE(engine->store().Configuration().AutoShare);
}

TEST_F(EngineSettings, ACrossingKeyTheAdapterRefusesLeavesThePreviousOne) {
  // Print Screen is a key name the settings take, but it has no scan code for the adapter.
  auto refused = setConfig([](Command& c) { c.CrossingKey = "HID:46"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Touche de passage non prise en charge");
  EXPECT_EQ(*lastSetting("crossing_key").asString(), "HID:2B");
  EXPECT_EQ(engine->store().Configuration().CrossingKey, "HID:2B");

  ASSERT_TRUE(setConfig([](Command& c) { c.CrossingKey = "HID:39"; }));
  EXPECT_EQ(*lastSetting("crossing_key").asString(), "HID:39");
}

TEST_F(EngineSettings, KeyRulesReachTheAdaptersFilter) {
  appkeys::Rule rule;
  rule.Executable = "game.exe";
  rule.Keys = {0x5B};
  rule.Enabled = true;
  ASSERT_TRUE(setConfig([&](Command& c) { c.AppKeyRules = std::vector<appkeys::Rule>{rule}; }));
  EXPECT_EQ(engine->store().Configuration().AppKeyRules.size(), 1u);

  win::Driver& driver = desktops.back()->driver();
  ASSERT_NO_FATAL_FAILURE(testing::focusGameBehindKeyFilter(driver));
  driver.clearLocalInput();
  ASSERT_TRUE(driver.keyVk(0x5B, true));
  ASSERT_TRUE(driver.keyVk(0x5B, false));
  EXPECT_TRUE(driver.localInput().empty());

  rule.Enabled = false;
  ASSERT_TRUE(setConfig([&](Command& c) { c.AppKeyRules = std::vector<appkeys::Rule>{rule}; }));
  ASSERT_TRUE(driver.keyVk(0x5B, true));
  ASSERT_TRUE(driver.keyVk(0x5B, false));
  EXPECT_EQ(driver.localInput().size(), 2u);
}

TEST_F(EngineSettings, WithoutAClipboardAgentTheClipboardSettingsAreOnlyStored) {
  const size_t before = log.events().size();
  ASSERT_TRUE(setConfig([](Command& c) { c.ClipboardText = false; }));
  ASSERT_TRUE(setConfig([](Command& c) { c.ClipboardText = true; }));
  EXPECT_EQ(eventNamesFrom(before), (std::vector<std::string>{"snapshot", "snapshot"}));
  EXPECT_TRUE(engine->store().Configuration().ClipboardText);
}

class EngineSettingsWithAgent : public EngineSettings {
 protected:
  void SetUp() override {
    clipboardAgent = "/nonexistent/vrel-clipboard-agent";
    EngineSettings::SetUp();
  }
};

TEST_F(EngineSettingsWithAgent, AnAgentThatCannotStartTurnsTheClipboardOff) {
  const size_t before = log.events().size();
  auto refused = setConfig([](Command& c) {
    c.ClipboardText = true;
    c.MouseScale = 0.75;
  });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("start clipboard agent: ")) << refused.error().text();
  ASSERT_EQ(eventNamesFrom(before), (std::vector<std::string>{"clipboard_state", "snapshot"}));
  const Event state = log.events()[before];
  EXPECT_EQ(*ev::find(state, "enabled")->asBool(), false);
  EXPECT_EQ(*ev::find(state, "ok")->asBool(), false);
  EXPECT_EQ(textOf(state, "message"), safeReason(refused.error()));
  const store::Configuration stored = engine->store().Configuration();
  EXPECT_FALSE(stored.ClipboardText);
  EXPECT_FALSE(stored.ClipboardHistory);
  EXPECT_EQ(stored.MouseScale, 0.75);

  // Turning it off works and says so.
  ASSERT_TRUE(setConfig([](Command& c) { c.ClipboardText = false; }));
  const int state2 = log.waitFor(named("clipboard_state"), std::chrono::milliseconds(0), before + 2);
  ASSERT_GE(state2, 0);
  EXPECT_EQ(*ev::find(log.events()[state2], "ok")->asBool(), true);
}

TEST_F(EngineSettings, AnArrangementChangeStopsSharingButTheMouseScaleDoesNot) {
  ASSERT_TRUE(engine->reserveSessionWithReason("source", kB, "B").has_value());
  size_t before = log.events().size();
  ASSERT_TRUE(setConfig([](Command& c) { c.MouseScale = 1.25; }));
  EXPECT_EQ(eventNamesFrom(before), (std::vector<std::string>{"snapshot"}));

  before = log.events().size();
  ASSERT_TRUE(setConfig([](Command& c) { c.ScreenOffset = 0.5; }));
  const int sharing = log.waitFor(
      [](const Event& e) {
        const json::Value* restart = ev::find(e, "restart_required");
        return nameOf(e) == "sharing" && restart != nullptr && restart->asBool() == true;
      },
      std::chrono::milliseconds(0), before);
  ASSERT_GE(sharing, 0);
  EXPECT_EQ(textOf(log.events()[sharing], "message"),
            "Disposition enregistrée. Cliquez sur Démarrer le partage pour l’appliquer.");
  EXPECT_EQ(nameOf(log.events().back()), "snapshot");
}

TEST_F(EngineSettings, ScreenProfilesSavedListedAppliedAndDeleted) {
  const std::filesystem::path file = root / "poste" / kScreenProfilesFileName;
  engine->emitSnapshot();
  ASSERT_NE(ev::find(log.events().back(), "screen_profiles"), nullptr);
  EXPECT_EQ(ev::find(log.events().back(), "screen_profiles")->asArray()->size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(setConfig([](Command& c) {
    c.Edge = "left";
    c.ScreenOffset = 0.25;
  }));
  ASSERT_TRUE(profile("screen_profile_save", "Bureau"));
  EXPECT_TRUE(std::filesystem::exists(file));
  const Event snapshot = log.events().back();
  const json::Value* listed = ev::find(snapshot, "screen_profiles");
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->asArray()->size(), 1u);
  EXPECT_EQ(*(*listed->asArray())[0].find("name")->asString(), "Bureau");

  // Back to other settings, then the profile brings its own.
  ASSERT_TRUE(setConfig([](Command& c) {
    c.Edge = "top";
    c.ScreenOffset = 0;
  }));
  const size_t applyFrom = log.events().size();
  ASSERT_TRUE(profile("screen_profile_apply", "bureau"));
  const store::Configuration applied = engine->store().Configuration();
  EXPECT_EQ(applied.PreferredEdge, "left");
  EXPECT_EQ(applied.ScreenOffset, 0.25);
  EXPECT_EQ(applied.LastSharing, (store::SharingPlan{"local", kB, "left"}));
  const int event = log.waitFor(named("screen_profile_applied"), std::chrono::milliseconds(0), applyFrom);
  ASSERT_GE(event, 0);
  EXPECT_EQ(textOf(log.events()[event], "name"), "Bureau");
  EXPECT_EQ(textOf(log.events()[event], "peer_id"), kB);
  EXPECT_EQ(textOf(log.events()[event], "controller"), "local");
  EXPECT_EQ(nameOf(log.events()[event - 1]), "snapshot");

  ASSERT_TRUE(profile("screen_profile_delete", "BUREAU"));
  EXPECT_EQ(ev::find(log.events().back(), "screen_profiles")->asArray()->size(), 0u);
  auto missing = profile("screen_profile_apply", "Bureau");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kErrProfileNotFound);
}

TEST_F(EngineSettings, AnUnreadableProfileFileFailsEveryCommandAndLeavesTheSnapshotWithoutProfiles) {
  ASSERT_TRUE(replaceFile((root / "poste" / kScreenProfilesFileName).string(), "{not json"));
  auto result = profile("screen_profile_save", "Bureau");
  ASSERT_FALSE(result);
  engine->emitSnapshot();
  EXPECT_EQ(nameOf(log.events().back()), "snapshot");
  EXPECT_EQ(ev::find(log.events().back(), "screen_profiles"), nullptr);
}

}  // namespace
}  // namespace vrel::engine
