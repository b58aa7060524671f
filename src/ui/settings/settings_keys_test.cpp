// Key captures of the settings window, with keys pressed on the simulated desktop and taken
// through the message loop's key filter.
#include <gtest/gtest.h>

#include "adapter/tags.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_page_fixture.h"

namespace vrel::ui {
namespace {

constexpr char kSnapshot[] =
    R"({"event":"snapshot","local":{"id":"l1","name":"salon"},)"
    R"("config":{"clipboard_history":true,"clipboard_history_hotkey":"CTRL+SHIFT+V"}})";

class SettingsKeysTest : public SettingsPageTest {
 protected:
  SettingsWindow& openInFront(App& app) {
    SettingsWindow& s = open(app, kSnapshot);
    EXPECT_TRUE(person().setForeground(main_));
    return s;
  }
  // Each "set_config" sent, as the value of its one setting.
  std::vector<std::string> settingsSent(std::string_view setting) {
    std::vector<std::string> values;
    for (const json::Value& command : setConfigs()) {
      if (command.find(setting) != nullptr) values.push_back(textOf(command, setting));
    }
    return values;
  }
};

TEST_F(SettingsKeysTest, ACrossingCaptureWaitsPastModifiersAndSwallowsTheRestOfTheTakenKey) {
  App& app = startOnThisThread();
  SettingsWindow& s = openInFront(app);
  const win::HWND edit = control(s, idSettingsMouseScale);

  click(s, idSettingsCrossingKey);
  EXPECT_EQ(text(s, idSettingsCrossingKey), kPressAKey);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgCrossingCapture);
  key(win::VK_LCONTROL, true);
  EXPECT_EQ(s.captureMode, "crossing") << "a modifier alone keeps the capture waiting";
  key(win::VK_TAB, true);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(text(s, idSettingsCrossingKey), "Tab");
  EXPECT_EQ(text(s, idSettingsMapping),
            "Maintiens Tab et déplace la souris vers le bord pour passer, sans quitter le plein écran.");
  key(win::VK_TAB, false);
  key(win::VK_LCONTROL, false);

  // The taken key's repeats stay away from the focused field, and its key-up is swallowed
  // even once the focus left the settings window.
  click(s, idSettingsCrossingKey);
  desktop_->setFocus(edit);
  const std::string before = text(s, idSettingsMouseScale);
  key('A', true);
  key('A', true);
  EXPECT_EQ(s.crossingKey, "HID:04");
  EXPECT_EQ(text(s, idSettingsMouseScale), before);
  EXPECT_TRUE(s.consumed.contains(4));
  desktop_->setFocus(main_);
  key('A', false);
  EXPECT_TRUE(s.consumed.empty());

  // Without a capture, keys and their repeats go on to the field.
  desktop_->setFocus(edit);
  key('B', true);
  key('B', true);
  key('B', false);
  EXPECT_EQ(text(s, idSettingsMouseScale).size(), before.size() + 2);

  EXPECT_EQ(settingsSent("crossing_key"), (std::vector<std::string>{"HID:2B", "HID:04"}));
}

TEST_F(SettingsKeysTest, AHotkeyCaptureTakesF13IgnoresKeysOutsideTheTableAndEscapeCancels) {
  App& app = startOnThisThread();
  SettingsWindow& s = openInFront(app);
  click(s, idSettingsHotkey);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgHotkeyCapture);
  // Print Screen (E0 37) has no usage: nothing happens.
  ASSERT_TRUE(person().key(0x37, true, true));
  ASSERT_TRUE(person().key(0x37, true, false));
  pump();
  EXPECT_EQ(s.captureMode, "hotkey");
  press(0x7C);  // F13
  EXPECT_EQ(app.sharingHotkey, "F13");
  EXPECT_EQ(text(s, idSettingsHotkey), "F13");
  EXPECT_EQ(text(s, idSettingsMapping), "Touche de démarrage / arrêt : F13.");

  click(s, idSettingsHotkey);
  press(win::VK_ESCAPE);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(text(s, idSettingsHotkey), "F13");

  // A key that comes after the 15 s ends the capture without being taken.
  click(s, idSettingsHotkey);
  clock_.advance(15100ms);
  key('K', true);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(app.sharingHotkey, "F13");
  EXPECT_TRUE(s.consumed.empty());
  key('K', false);
  EXPECT_EQ(settingsSent("sharing_hotkey"), (std::vector<std::string>{"F13"}));
}

TEST_F(SettingsKeysTest, TheCrossingKeyAndTheEnabledSharingHotkeyMustDiffer) {
  struct Case {
    const char* capture;
    bool hotkeyEnabled;
    const char* refusal;  // none: the key is adopted
  };
  for (const Case c : {Case{"crossing", true, kMsgCrossingIsHotkey}, Case{"crossing", false, nullptr},
                       Case{"hotkey", true, kMsgHotkeyIsCrossing}, Case{"hotkey", false, nullptr}}) {
    SCOPED_TRACE(testing::Message() << c.capture << (c.hotkeyEnabled ? ", enabled" : ", disabled"));
    App& app = startOnThisThread();
    SettingsWindow& s = openInFront(app);
    app.sharingHotkey = "F2";
    s.crossingKey = "F2";
    app.sharingHotkeyEnabled = c.hotkeyEnabled;
    // The other key is F2: the capture's own key is set to F3 first where it is adopted.
    if (std::string_view(c.capture) == "crossing") {
      s.crossingKey = "F3";
    } else {
      app.sharingHotkey = "F3";
    }
    startSettingsCapture(app, s, c.capture);
    press(0x71);  // F2
    const std::string& adopted = std::string_view(c.capture) == "crossing" ? s.crossingKey : app.sharingHotkey;
    EXPECT_EQ(s.captureMode, "");
    if (c.refusal != nullptr) {
      EXPECT_EQ(text(s, idSettingsMapping), c.refusal);
      EXPECT_EQ(adopted, "F3");
    } else {
      EXPECT_EQ(adopted, "F2");
    }
    quitOnThisThread();
  }
}

TEST_F(SettingsKeysTest, AHistoryCaptureTakesChordsWhileItsHotkeyIsLetGo) {
  App& app = startOnThisThread();
  SettingsWindow& s = openInFront(app);
  ASSERT_TRUE(app.clipboardHistoryHotkeyRegistered);
  click(s, idSettingsTabClipboard);
  click(s, idSettingsHistoryKey);
  EXPECT_EQ(text(s, idSettingsHistoryKey), kPressAShortcut);
  EXPECT_FALSE(app.clipboardHistoryHotkeyRegistered) << "the registered chord would never reach the capture";
  // Ctrl+Shift+V, the very chord registered before.
  key(win::VK_LCONTROL, true);
  key(win::VK_LSHIFT, true);
  EXPECT_EQ(s.captureMode, "history");
  press('V');
  key(win::VK_LSHIFT, false);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(app.clipboardHistoryHotkey, "CTRL+SHIFT+V");
  EXPECT_TRUE(app.clipboardHistoryHotkeyRegistered);
  EXPECT_EQ(text(s, idSettingsHistoryKey), "Ctrl + Maj + V");

  // Ctrl+Escape is a chord here; Escape alone cancels; a function key is its F text.
  click(s, idSettingsHistoryKey);
  press(win::VK_ESCAPE);
  key(win::VK_LCONTROL, false);
  EXPECT_EQ(app.clipboardHistoryHotkey, "CTRL+HID:29");
  click(s, idSettingsHistoryKey);
  press(win::VK_ESCAPE);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(app.clipboardHistoryHotkey, "CTRL+HID:29");
  click(s, idSettingsHistoryKey);
  press(0x74);  // F5
  EXPECT_EQ(app.clipboardHistoryHotkey, "F5");

  // Another program coming to the front ends the capture and registers the hotkey again.
  click(s, idSettingsHistoryKey);
  desktop_->sendMessage(main_, win::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_TRUE(app.clipboardHistoryHotkeyRegistered);
  EXPECT_EQ(settingsSent("clipboard_history_hotkey"), (std::vector<std::string>{"CTRL+SHIFT+V", "CTRL+HID:29", "F5"}));
}

TEST_F(SettingsKeysTest, ARepairTestRefusesTheKeysTheNodeInjects) {
  App& app = startOnThisThread();
  SettingsWindow& s = openInFront(app);
  desktop_->setFocus(s.hwnd);
  s.captureMode = "native-square";
  s.captureUntil = clock_.now() + 15s;
  win::INPUT in;
  in.type = win::INPUT_KEYBOARD;
  in.ki.wScan = 0x1E;
  in.ki.dwFlags = win::KEYEVENTF_SCANCODE;
  in.ki.dwExtraInfo = adapter::vrelKeyboardExtraInfo;
  ASSERT_TRUE(desktop_->sendInput({&in, 1}, win::kInputSize));
  pump();
  EXPECT_EQ(s.captureMode, "native-square") << "the test goes on";
  EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgRepairInjectedKey);
  in.ki.dwFlags |= win::KEYEVENTF_KEYUP;
  ASSERT_TRUE(desktop_->sendInput({&in, 1}, win::kInputSize));
  press('Q');
  EXPECT_EQ(s.captureMode, "") << "a key of this keyboard is the test's";
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Code reçu : 0010. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.");
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
