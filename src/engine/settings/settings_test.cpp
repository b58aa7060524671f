#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/settings/settings.h"
#include "engine/settings/settings_fake_host_test_support.h"

namespace vrel::engine {
namespace {

using ::testing::ElementsAre;
using testing::FakeSettingsHost;

Command setConfig() {
  Command c;
  c.Command = "set_config";
  return c;
}

// A rule blocking the left Windows key in one program.
appkeys::Rule keyRule(std::string program = "game.exe", bool enabled = true) {
  appkeys::Rule rule;
  rule.Executable = std::move(program);
  rule.Keys = {0x5B};
  rule.Enabled = enabled;
  return rule;
}

TEST(SetConfig, KeysCountAsGivenByTheirType) {
  FakeSettingsHost host;
  host.stored.KeyboardRules = {keymap::Rule{}};
  host.stored.AppKeyRules = {keyRule()};
  host.stored.ClipboardText = false;

  Command c = setConfig();
  c.AllowRemoteControl = false;  // a present false is given
  c.TransferLimitMiB = 0;
  c.MouseScale = 1.5;
  c.Edge = "";                    // an empty text is not
  c.CrossingKey = "";
  c.KeyboardRules = std::vector<keymap::Rule>{};  // an empty list clears
  c.ClipboardHistoryHotkey = "CTRL+ALT+H";
  ASSERT_TRUE(applySettings(host, c));

  EXPECT_FALSE(host.stored.AllowRemoteControl);
  EXPECT_EQ(host.stored.MouseScale, 1.5);
  EXPECT_EQ(host.stored.PreferredEdge, "right");
  EXPECT_EQ(host.stored.CrossingKey, "HID:2B");
  EXPECT_TRUE(host.stored.KeyboardRules.empty());
  EXPECT_EQ(host.stored.AppKeyRules.size(), 1u);  // absent: kept
  EXPECT_EQ(host.stored.ClipboardHistoryHotkey, "CTRL+ALT+H");
  // Nothing but the store heard of it: no rules, no key, no clipboard, and a snapshot last.
  EXPECT_THAT(host.calls, ElementsAre("store", "layout check 0>0"));
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

TEST(SetConfig, RefusalsOfTheCommandStoreNothing) {
  struct Case {
    std::string name;
    std::function<void(FakeSettingsHost&, Command&)> setup;
    std::string error;
    bool cancelsStartup;
  };
  const std::vector<Case> cases = {
      {"auto_share without a remembered plan", [](FakeSettingsHost&, Command& c) { c.AutoShare = true; },
       std::string(kErrNothingToRemember), false},
      {"an edge that is no edge", [](FakeSettingsHost&, Command& c) { c.Edge = "middle"; },
       std::string(kErrInvalidEdge), false},
      {"auto_share off still cancels the resume",
       [](FakeSettingsHost&, Command& c) {
         c.AutoShare = false;
         c.Edge = "Left";
       },
       std::string(kErrInvalidEdge), true},
      {"history without an archive",
       [](FakeSettingsHost& h, Command& c) {
         h.withHistory = false;
         c.ClipboardHistory = true;
       },
       std::string(kErrHistoryUnavailable), false},
      {"history stored on without an archive refuses any change",
       [](FakeSettingsHost& h, Command& c) {
         h.withHistory = false;
         h.stored.ClipboardHistory = true;
         c.MouseScale = 1.2;
       },
       std::string(kErrHistoryUnavailable), false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeSettingsHost host;
    Command c = setConfig();
    tc.setup(host, c);
    const store::Configuration before = host.stored;
    auto result = applySettings(host, c);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), tc.error);
    EXPECT_EQ(host.calls, tc.cancelsStartup ? std::vector<std::string>{"cancel startup"} : std::vector<std::string>{});
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(host.stored.AutoShare, before.AutoShare);
    EXPECT_EQ(host.stored.PreferredEdge, before.PreferredEdge);
  }
}

TEST(SetConfig, AutoShareWithARememberedPlan) {
  FakeSettingsHost host;
  host.stored.LastSharing = store::SharingPlan{"local", "peer", "left"};
  Command c = setConfig();
  c.AutoShare = true;
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_TRUE(host.stored.AutoShare);
}

TEST(SetConfig, AStoreRefusalIsFollowedByASnapshot) {
  FakeSettingsHost host;
  Command c = setConfig();
  c.MouseScale = 7;
  c.CrossingKey = "F13";
  c.AppKeyRules = std::vector<appkeys::Rule>{keyRule()};
  auto result = applySettings(host, c);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().text(), ::testing::HasSubstr("mouse scale"));
  EXPECT_EQ(host.stored.MouseScale, 1);
  EXPECT_THAT(host.calls, ElementsAre("store"));  // the adapter never heard of it
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

TEST(SetConfig, TheCrossingKeyReachesTheAdapterOnlyWhenItChanges) {
  FakeSettingsHost host;
  Command c = setConfig();
  c.CrossingKey = "HID:2B";
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_THAT(host.calls, ElementsAre("store", "layout check 0>0"));

  host.calls.clear();
  c.CrossingKey = "F13";
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_THAT(host.calls, ElementsAre("store", "crossing 104", "layout check 0>0"));
  EXPECT_EQ(host.stored.CrossingKey, "F13");
}

TEST(SetConfig, AnAdapterRefusalPutsBackThePreviousSettingsAndRules) {
  FakeSettingsHost host;
  host.crossing.refused = keymap::HotkeyUsage("F13");
  Command c = setConfig();
  c.AppKeyRules = std::vector<appkeys::Rule>{keyRule(), keyRule("other.exe", false)};
  c.CrossingKey = "F13";
  c.MouseScale = 2;
  auto result = applySettings(host, c);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Touche de passage non prise en charge");
  // The new rules went in, the key was refused, the previous rules went back, then the store.
  EXPECT_THAT(host.calls, ElementsAre("store", "rules 2", "crossing 104", "rules 0", "store"));
  EXPECT_TRUE(host.keys.current.empty());
  EXPECT_EQ(host.stored.CrossingKey, "HID:2B");
  EXPECT_TRUE(host.stored.AppKeyRules.empty());
  EXPECT_EQ(host.stored.MouseScale, 1);
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

TEST(SetConfig, RefusedRulesPutBackThePreviousSettings) {
  FakeSettingsHost host;
  host.keys.refuse = true;
  Command c = setConfig();
  c.AppKeyRules = std::vector<appkeys::Rule>{keyRule()};
  c.CrossingKey = "F13";
  auto result = applySettings(host, c);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "règles refusées");
  EXPECT_THAT(host.calls, ElementsAre("store", "rules 1", "store"));
  EXPECT_EQ(host.stored.CrossingKey, "HID:2B");
}

TEST(SetConfig, ARefusedRenamePromptPutsBackTheAdapterToo) {
  FakeSettingsHost host;
  host.clipboardController.refusePrompt = true;
  Command c = setConfig();
  c.AppKeyRules = std::vector<appkeys::Rule>{keyRule()};
  c.CrossingKey = "F13";
  c.ClipboardRenamePrompt = true;
  auto result = applySettings(host, c);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "invite refusée");
  EXPECT_THAT(host.calls, ElementsAre("store", "rules 1", "crossing 104", "prompt 1", "prompt 0", "rules 0",
                                      "crossing 43", "store"));
  EXPECT_TRUE(host.keys.current.empty());
  EXPECT_EQ(host.crossing.current, 43);
  EXPECT_FALSE(host.stored.ClipboardRenamePrompt);
  EXPECT_EQ(host.stored.CrossingKey, "HID:2B");
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

Event clipboardState(bool enabled, bool ok, std::string message = {}) {
  Event e{{"event", ev::text("clipboard_state")}, {"enabled", ev::flag(enabled)}, {"ok", ev::flag(ok)}};
  if (!message.empty()) e.emplace("message", ev::text(message));
  return e;
}

TEST(SetConfig, ClipboardWorkerFollowsTheClipboardSettings) {
  struct Case {
    std::string name;
    bool running, text, history;                 // before
    std::optional<bool> newText, newHistory;     // given
    std::vector<std::string> calls;
    Event state;
    std::vector<std::string> logs;
  };
  const std::vector<Case> cases = {
      {"text off, history stays on: the worker keeps running",
       true, true, true, false, std::nullopt,
       {"store", "clipboard changed", "clipboard 1", "prompt 0", "layout check 0>0"},
       clipboardState(false, true),
       {std::string("info ") + std::string(kLogClipboardHistoryOnly)}},
      {"the stored value again while the worker matches: no log line",
       true, true, false, true, std::nullopt,
       {"store", "clipboard 1", "prompt 0", "layout check 0>0"},
       clipboardState(true, true),
       {}},
      {"text on starts the worker",
       false, false, false, true, std::nullopt,
       {"store", "clipboard 1", "prompt 0", "layout check 0>0"},
       clipboardState(true, true),
       {std::string("info ") + std::string(kLogClipboardOn)}},
      {"both off stops the worker",
       true, true, false, false, false,
       {"store", "clipboard changed", "clipboard 0", "prompt 0", "layout check 0>0"},
       clipboardState(false, true),
       {std::string("info ") + std::string(kLogClipboardOff)}},
      {"a worker that died is started again by the same value",
       false, true, false, true, std::nullopt,
       {"store", "clipboard 1", "prompt 0", "layout check 0>0"},
       clipboardState(true, true),
       {std::string("info ") + std::string(kLogClipboardOn)}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeSettingsHost host;
    host.clipboardController.running = tc.running;
    host.stored.ClipboardText = tc.text;
    host.stored.ClipboardHistory = tc.history;
    Command c = setConfig();
    c.ClipboardText = tc.newText;
    c.ClipboardHistory = tc.newHistory;
    ASSERT_TRUE(applySettings(host, c));
    EXPECT_EQ(host.calls, tc.calls);
    ASSERT_EQ(host.events.size(), tc.logs.size() + 2);
    EXPECT_EQ(host.events.front(), tc.state);
    EXPECT_EQ(host.logs(), tc.logs);
    EXPECT_EQ(host.eventNames().back(), "snapshot");
  }
}

TEST(SetConfig, AWorkerThatCannotStartTurnsBothClipboardSettingsOff) {
  FakeSettingsHost host;
  host.clipboardController.refuseStart = true;
  host.stored.ClipboardText = false;
  Command c = setConfig();
  c.ClipboardText = true;
  c.ClipboardHistory = true;
  c.MouseScale = 1.25;
  c.ScreenOffset = 1;
  auto result = applySettings(host, c);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "agent introuvable\nligne deux");
  EXPECT_FALSE(host.stored.ClipboardText);
  EXPECT_FALSE(host.stored.ClipboardHistory);
  EXPECT_EQ(host.stored.MouseScale, 1.25);  // the other settings stay
  EXPECT_THAT(host.calls, ElementsAre("store", "clipboard 1", "store"));  // no layout step
  ASSERT_THAT(host.eventNames(), ElementsAre("clipboard_state", "snapshot"));
  EXPECT_EQ(host.events[0], clipboardState(false, false, "agent introuvable ligne deux"));
}

TEST(SetConfig, ARenamePromptRefusedByANewWorkerIsTurnedOffWithAWarning) {
  FakeSettingsHost host;
  host.stored.ClipboardText = false;
  host.stored.ClipboardRenamePrompt = true;
  host.clipboardController.refusePrompt = true;
  Command c = setConfig();
  c.ClipboardText = true;
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_FALSE(host.stored.ClipboardRenamePrompt);
  EXPECT_TRUE(host.stored.ClipboardText);
  EXPECT_THAT(host.calls,
              ElementsAre("store", "clipboard 1", "prompt 1", "prompt 0", "store", "layout check 0>0"));
  EXPECT_THAT(host.logs(), ElementsAre("warning Renommage au collage indisponible : invite refusée",
                                       std::string("info ") + std::string(kLogClipboardOn)));
}

TEST(SetConfig, NoControllerNoClipboardStep) {
  FakeSettingsHost host;
  host.withClipboard = false;
  Command c = setConfig();
  c.ClipboardText = false;
  c.ClipboardRenamePrompt = true;
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_FALSE(host.stored.ClipboardText);
  EXPECT_TRUE(host.stored.ClipboardRenamePrompt);
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

TEST(SetConfig, TheLayoutStepSeesBothConfigurationsUnderTheLock) {
  FakeSettingsHost host;
  host.probeLock = true;
  Command c = setConfig();
  c.ScreenOffset = 1.5;
  ASSERT_TRUE(applySettings(host, c));
  EXPECT_THAT(host.calls, ElementsAre("store (locked)", "layout check 0>1.5"));
}

}  // namespace
}  // namespace vrel::engine
