#include "ui/sharing/sharing_controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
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

}  // namespace
}  // namespace vrel::ui
