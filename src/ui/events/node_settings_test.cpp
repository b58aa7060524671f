// A setting the node does not take never stays on screen: whichever control made it, every
// control shows the node's settings again and the person is told why; settings held while no
// node runs go back once no node will take them.
#include "ui/events/node_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "installlayout/payload_names.h"
#include "keymap/hotkey.h"
#include "ui/events/event_values.h"
#include "ui/events/ui_state.h"
#include "ui/keyboard/hotkey_label.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_page_fixture.h"
#include "ui/settings/settings_viewport.h"
#include "ui/startup/start_at_login.h"
#include "ui/version.h"

namespace vrel::ui {
namespace {

constexpr char kSnapshot[] =
    R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"peers":[{"id":"b2","name":"Poste B",)"
    R"("online":true,"paired":true}],"config":{"allow_remote_control":true,"auto_share":true,)"
    R"("auto_share_ready":true,"mouse_scale":1.25,"scroll_scale":2.5,"crossing_key":"F13","sharing_hotkey":"F14",)"
    R"("edge":"left","screen_offset":0.5,"screen_local_scale":2,"screen_remote_scale":0.5,"app_key_rules":[],)"
    R"("start_at_login":true}})";

class NodeSettingsTest : public SettingsPageTest {
 protected:
  std::string statusLine() { return utf16::toUtf8(controlState(idStatusLine).text); }
  bool mainTicked(int id) { return controlState(id).checked; }
  // A box of the main window as the person clicks it.
  void clickMain(App& app, int id, bool on) {
    desktop_->sendMessage(app.control(id), win::BM_SETCHECK, on ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
    desktop_->sendMessage(main_, win::WM_COMMAND, static_cast<win::WPARAM>(id), 0);
    pump();
  }
  // The node's settings as the snapshot gave them, on every surface.
  void expectNodeSettings(App& app, SettingsWindow& s) {
    EXPECT_TRUE(app.allowRemote);
    EXPECT_TRUE(mainTicked(idAllowRemote));
    EXPECT_TRUE(mainTicked(idAutoShare));
    EXPECT_EQ(text(s, idSettingsMouseScale), "1.25");
    EXPECT_EQ(desktop_->sendMessage(control(s, idSettingsMouseSlider), win::TBM_GETPOS, 0, 0), 125);
    EXPECT_FALSE(s.generalDirty);
    EXPECT_EQ(s.crossingKey, "F13");
    EXPECT_EQ(text(s, idSettingsCrossingKey), hotkeyLabel(*desktop_, "F13"));
    EXPECT_EQ(app.sharingHotkey, "F14");
    EXPECT_EQ(text(s, idSettingsHotkey), hotkeyLabel(*desktop_, "F14"));
    EXPECT_EQ(app.edge, "left");
    EXPECT_EQ(app.screenOffset, 0.5);
    EXPECT_EQ(app.screenLocalScale, 2);
    EXPECT_EQ(app.screenRemoteScale, 0.5);
    EXPECT_TRUE(state(s, idAppRulesList).items.empty());
    EXPECT_FALSE(s.apps.saving);
  }
};

// Each surface that changes a setting, with a node that takes nothing: the surface shows the
// node's value again, and the status line and the settings window say why.
TEST_F(NodeSettingsTest, EachSettingTheNodeCannotTakeShowsTheNodesValueAndSaysWhy) {
  App& app = startOnThisThread("hang\n");
  SettingsWindow& s = open(app, kSnapshot);
  expectNodeSettings(app, s);
  fillNodeQueue(app);

  struct Surface {
    const char* name;
    std::function<void()> change;
  };
  const Surface surfaces[] = {
      {"speed",
       [&] {
         ASSERT_TRUE(desktop_->setWindowText(control(s, idSettingsMouseScale), u"1.80"));
         click(s, idSettingsMouseScale, win::EN_CHANGE);
         click(s, idSettingsGeneralApply);
       }},
      {"crossing key", [&] { chooseCrossing(app, s, keymap::HotkeyUsage("F15")); }},
      {"sharing hotkey", [&] { chooseHotkey(app, s, keymap::HotkeyUsage("F16")); }},
      {"application rules",
       [&] {
         click(s, idSettingsTabApps);
         ASSERT_TRUE(desktop_->setWindowText(control(s, idAppRulesExe), u"Game.exe"));
         click(s, idAppRulesExe, win::EN_CHANGE);
         recordApplicationKey(app, s, 'Q');
         click(s, idAppRulesSave);
         EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesNotSent);
         EXPECT_EQ(text(s, idAppRulesExe), "Game.exe") << "the draft stays for another try";
       }},
      {"screen layout",
       [&] {
         const win::HWND view = app.control(idScreenLayout);
         desktop_->sendMessage(view, win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, win::pointLParam(10, 10));
       }},
      {"allow remote control", [&] { clickMain(app, idAllowRemote, false); }},
      {"automatic sharing", [&] { clickMain(app, idAutoShare, false); }},
  };
  for (const Surface& surface : surfaces) {
    SCOPED_TRACE(surface.name);
    setStatus(app, "");
    setSettingsFeedback(app, s, "");
    surface.change();
    expectNodeSettings(app, s);
    EXPECT_EQ(statusLine(), kMsgSettingNotSent);
    EXPECT_EQ(text(s, idSettingsMapping), kMsgSettingNotSent);
  }
  EXPECT_EQ(app.log.text().find("Disposition enregistrée"), std::string::npos) << "nothing was saved";
  quitOnThisThread();
}

// Changed while the node is down, then its restart fails the installation check: the held
// changes go back, the Run value with them, and the person is told once. A change made after
// that is refused at once.
TEST_F(NodeSettingsTest, HeldSettingsGoBackWhenTheNodeWillNotStartAgain) {
  ASSERT_TRUE(setStartAtLogin(registry_, true, options({}).node.executablePath));
  App& app = startOnThisThread(std::string("out ") + kSnapshot + "\nexit 0\n");
  desktop_->driver().scriptAnswers({win::IDOK});
  ASSERT_TRUE(pumpUntil([&] { return app.node->restartScheduled() && app.settingsSnapshot.find("config"); }));
  setActivePage(app, kPageSettings);
  ASSERT_TRUE(app.settings);
  SettingsWindow& s = *app.settings;
  clickMain(app, idAllowRemote, false);
  tick(s, idSettingsLogin, false);
  EXPECT_FALSE(startAtLoginEnabled(registry_));
  EXPECT_FALSE(mainTicked(idAllowRemote)) << "held, shown as the person set it";
  EXPECT_EQ(app.node->heldSettings(), 2u);

  std::ofstream(root() + "/" + installlayout::VersionedNode(kProductVersion), std::ios::app) << "changed";
  clock_.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(pumpUntil([&] { return app.node->heldSettings() == 0; }));
  EXPECT_TRUE(mainTicked(idAllowRemote));
  EXPECT_TRUE(app.allowRemote);
  EXPECT_TRUE(state(s, idSettingsLogin).checked);
  EXPECT_TRUE(startAtLoginEnabled(registry_)) << "the Run value goes back with the box";
  EXPECT_EQ(statusLine(), kMsgSettingNodeDown);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSettingNodeDown);
  const std::string log = app.log.text();
  const size_t lost = log.find(uinode::kMsgHeldSettingsLost);
  ASSERT_NE(lost, std::string::npos);
  EXPECT_EQ(log.find(uinode::kMsgHeldSettingsLost, lost + 1), std::string::npos) << "told once";
  ASSERT_TRUE(pumpUntil([&] { return !desktop_->driver().shownBoxes().empty(); }));
  EXPECT_EQ(utf16::toUtf8(desktop_->driver().shownBoxes()[0].text), uinode::kMsgIntegrity);

  tick(s, idSettingsClipboard, false);
  EXPECT_TRUE(state(s, idSettingsClipboard).checked);
  EXPECT_EQ(app.node->heldSettings(), 0u);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSettingNodeDown);
}

// An error from the node while a setting it was sent is unconfirmed: its settings are asked
// for. An error with nothing unconfirmed, or after the snapshot that confirmed it, asks nothing.
TEST_F(NodeSettingsTest, AnErrorAfterASettingAsksTheNodeForWhatItHolds) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  handleEngineLine(app, R"({"event":"error","message":"Appareil introuvable sur le réseau local"})");
  tick(s, idSettingsHistory, true);
  handleEngineLine(app, R"({"event":"error","message":"historique chiffré indisponible"})");
  EXPECT_EQ(statusLine(), "Erreur — consulte la console");
  handleEngineLine(app, kSnapshot);
  EXPECT_FALSE(state(s, idSettingsHistory).checked) << "the node's setting";
  handleEngineLine(app, R"({"event":"error","message":"Appareil introuvable sur le réseau local"})");
  quitOnThisThread();
  std::vector<std::string> names;
  for (const std::string& line : commands()) names.push_back(textOf(json::parse(line, json::Mode{}).value(), "command"));
  std::erase_if(names, [](const std::string& name) { return name != "set_config" && name != "snapshot"; });
  EXPECT_EQ(names, (std::vector<std::string>{"set_config", "snapshot"}));
}

}  // namespace
}  // namespace vrel::ui
