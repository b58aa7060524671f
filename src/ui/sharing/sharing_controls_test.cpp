#include "ui/sharing/sharing_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/events/ui_state.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

TEST(SharingView, Transitions) {
  SharingView view;
  view.startSent("b2");
  EXPECT_TRUE(view.pending);
  EXPECT_TRUE(view.running());
  view.sharingEvent(true, "");
  EXPECT_FALSE(view.pending);
  EXPECT_EQ(view.peerID, "b2") << "an empty id keeps the computer";
  view.sessionEvent("connecting", "c3");
  EXPECT_TRUE(view.active);
  EXPECT_EQ(view.peerID, "c3");
  view.sessionEvent("idle", "");
  EXPECT_FALSE(view.active);
  EXPECT_EQ(view.peerID, "c3") << "still armed";
  view.sharingEvent(false, "");
  view.sessionEvent("idle", "");
  EXPECT_EQ(view.peerID, "");
  EXPECT_FALSE(view.running());
  view.startSent("group");
  view.sessionEvent("weird", "x");
  EXPECT_FALSE(view.pending);
  EXPECT_EQ(view.peerID, "group");
}

TEST(SharingHotkey, VirtualKeysOfHotkeyNames) {
  auto desktop = win::Desktop::create();
  struct Case {
    std::string name;
    win::UINT vk;
  };
  for (const Case& c : std::vector<Case>{{"F14", 0x7D}, {"F12", 0x7B}, {"F1", 0x70}, {"F24", 0x87}, {"HID:04", 'A'},
                                         {"HID:4", 0}, {"F25", 0}, {"", 0}, {"HID:46", 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(functionKeyVK(*desktop, c.name), c.vk);
  }
}

constexpr char kOnePairedComputer[] =
    R"({"event":"snapshot","local":{"name":"salon"},)"
    R"("peers":[{"id":"b2","name":"Bureau","platform":"windows","online":true,"paired":true}],"config":{}})";

class SharingTest : public UiProgramTest {
 protected:
  win::ControlState state(int id) { return controlState(id); }
  void pressHotkey() {
    ASSERT_TRUE(desktop_->driver().keyVk(0x7D, true));
    ASSERT_TRUE(desktop_->driver().keyVk(0x7D, false));
    ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  }
};

TEST_F(SharingTest, StartAndStopFromTheButtonsAndTheHotkey) {
  startWithEvents({kOnePairedComputer});
  EXPECT_TRUE(state(idStart).enabled);
  EXPECT_FALSE(state(idStop).enabled);
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idStart));
  EXPECT_EQ(utf16::toUtf8(state(idStatusLine).text), "Démarrage du partage avec Bureau…");
  EXPECT_FALSE(state(idStart).enabled);
  EXPECT_TRUE(state(idStop).enabled);

  pressHotkey();  // while the start is pending: a stop
  EXPECT_TRUE(logged("[INFO] Partage arrêté avec le raccourci F14"));
  EXPECT_EQ(utf16::toUtf8(state(idStatusLine).text), "Partage arrêté");
  pressHotkey();
  EXPECT_TRUE(logged("[INFO] Partage démarré avec le raccourci F14"));

  // The settings page takes the keys: the hotkey does nothing there.
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavInput));
  pressHotkey();
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDevices));
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idRelease));
  quit(main_);
  const std::vector<std::string> sent = commands();
  const std::string start = R"({"command":"start","controller":"local","edge":"right","peer_id":"b2"})";
  EXPECT_EQ(std::ranges::count(sent, start), 2);
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"stop"})")), 1);
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"release_all","peer_id":"b2"})")), 2)
      << "the button's and the shutdown's";
}

TEST_F(SharingTest, AStartWithoutAPairedOnlineComputerIsRefused) {
  startWithEvents({R"({"event":"peer","kind":"found","peer":{"id":"m3","name":"Mac","online":true}})"});
  EXPECT_FALSE(state(idStart).enabled);
  desktop_->sendMessage(main_, win::WM_COMMAND, idStart, 0);
  EXPECT_TRUE(logged(std::string("[WARNING] ") + kMsgStartRefused));
  desktop_->sendMessage(main_, win::WM_HOTKEY, sharingHotkeyID, 0);
  quit(main_);
  for (const std::string& line : commands()) EXPECT_EQ(line.find("\"start\""), std::string::npos) << line;
}

TEST_F(SharingTest, AHotkeyAnotherProgramHoldsIsLogged) {
  useDesktop({});
  desktop_->failCall("RegisterHotKey", win::ERROR_HOTKEY_ALREADY_REGISTERED);
  startUi({});
  EXPECT_TRUE(logged("[WARNING] Impossible d’enregistrer le raccourci global F14"));
}

// The group's state comes with the group layout's events; here the test sets it itself.
class GroupSharingTest : public UiProgramTest {
 protected:
  std::string text(int id) { return utf16::toUtf8(controlState(id).text); }
  void setGroup(App& app, const std::vector<std::string>& ids, bool remote) {
    app.groupLayout.clear();
    for (const std::string& id : ids) app.groupLayout.push_back({id, "", 0, 0, 0, 0});
    app.groupRemote = remote;
    updateSharingControls(app);
  }
};

TEST_F(GroupSharingTest, TheControlsStartTheGroupWithTwoScreensAtLeast) {
  App& app = startOnThisThread();
  handleEngineLine(app, R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{},"peers":[)"
                        R"({"id":"b2","name":"Bureau","online":true,"paired":true},)"
                        R"({"id":"c4","name":"Cuisine","online":true,"paired":true}]})");
  ASSERT_EQ(app.selectedPeerID, "") << "two computers: none is the obvious one";
  const win::HWND direction = app.control(idDirection);
  desktop_->sendMessage(direction, win::CB_SETCURSEL, 1, 0);

  setGroup(app, {"l1"}, false);
  EXPECT_FALSE(controlState(idStart).enabled) << "one screen";
  EXPECT_FALSE(controlState(idDirection).enabled);
  EXPECT_EQ(controlState(idDirection).selected, 0);
  EXPECT_EQ(controlState(idDirection).items.at(0), u"Clavier et souris : salon");

  setGroup(app, {"l1", "b2"}, false);
  EXPECT_TRUE(controlState(idStart).enabled);
  EXPECT_EQ(text(idStart), "Démarrer le partage");
  EXPECT_FALSE(controlState(idStop).enabled);
  desktop_->sendMessage(main_, win::WM_COMMAND, idStart, 0);
  EXPECT_EQ(text(idStatusLine), "Démarrage du partage…");
  EXPECT_EQ(app.sharing.peerID, "group");
  EXPECT_FALSE(controlState(idStart).enabled);
  EXPECT_TRUE(controlState(idStop).enabled);
  desktop_->sendMessage(main_, win::WM_COMMAND, idStart, 0);  // already running: nothing
  desktop_->sendMessage(main_, win::WM_COMMAND, idStop, 0);
  EXPECT_EQ(text(idStatusLine), "Partage arrêté");
  EXPECT_TRUE(controlState(idStart).enabled);

  setGroup(app, {"l1", "b2"}, true);
  EXPECT_FALSE(controlState(idStart).enabled) << "another computer drives the group";
  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"group_start"})")), 1);
  for (const std::string& line : sent) EXPECT_EQ(line.find(R"("command":"start")"), std::string::npos) << line;
}

TEST_F(GroupSharingTest, AHotkeyStartWhileAnotherComputerDrivesTheGroupStartsTheSelectedComputer) {
  App& app = startOnThisThread();
  handleEngineLine(app, kOnePairedComputer);
  setGroup(app, {"l1", "b2"}, true);
  desktop_->sendMessage(main_, win::WM_HOTKEY, sharingHotkeyID, 0);
  EXPECT_EQ(text(idStatusLine), "Démarrage du partage avec Bureau…");
  EXPECT_EQ(app.sharing.peerID, "b2");
  EXPECT_NE(app.log.text().find("[INFO] Partage démarré avec le raccourci F14"), std::string::npos);
  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"start","controller":"local","edge":"right","peer_id":"b2"})")),
            1);
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"group_start"})")), 0);
}

}  // namespace
}  // namespace vrel::ui
