// The clipboard history's hotkey registration and its popup menu.
#include "ui/history/history_popup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/shell.h"

namespace vrel::ui {
namespace {

TEST(HistoryMenuLabel, AmpersandsDoubledAndLongPreviewsCut) {
  const std::string eighty(80, 'a');
  const struct {
    const char* name;
    std::string preview, label;
  } cases[] = {
      {"plain", "Bonjour", "Bonjour"},
      {"ampersands", "A&B && C", "A&&B &&&& C"},
      {"eighty kept", eighty, eighty},
      {"eighty-one cut", eighty + "b", eighty + "…"},
      {"characters, not bytes", std::string(79, 'e') + "éé", std::string(79, 'e') + "é…"},
      {"a doubled ampersand counts twice", std::string(79, 'x') + "&", std::string(79, 'x') + "&…"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(historyMenuLabel(c.preview), c.label);
  }
}

class HistoryTest : public UiProgramTest {
 protected:
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  void snapshot(App& app, bool on, const std::string& hotkey) {
    handleEngineLine(app, std::string(R"({"event":"snapshot","config":{"clipboard_history":)") + (on ? "true" : "false") +
                              R"(,"clipboard_history_hotkey":")" + hotkey + R"("}})");
  }
  // Whether the combination is held by a registration: another program's attempt is refused.
  bool held(win::UINT modifiers, win::UINT vk) {
    if (!desktop_->registerHotKey(win::kNoWindow, 99, modifiers, vk)) return true;
    EXPECT_TRUE(desktop_->unregisterHotKey(win::kNoWindow, 99));
    return false;
  }
  std::vector<win::ShownBox> menus() {
    std::vector<win::ShownBox> found;
    for (const win::ShownBox& box : desktop_->driver().shownBoxes()) {
      if (box.kind == "menu") found.push_back(box);
    }
    return found;
  }
};

TEST_F(HistoryTest, TheHotkeyFollowsTheSettingsAndItsText) {
  App& app = startOnThisThread();
  constexpr win::UINT kCtrlShift = win::MOD_CONTROL | win::MOD_SHIFT;
  const struct {
    const char* name;
    bool on;
    std::string text;
    win::UINT modifiers, vk;  // what is held then; vk 0: nothing
  } cases[] = {
      {"history off", false, "CTRL+SHIFT+V", kCtrlShift, 0},
      {"any order of the modifiers", true, "SHIFT+CTRL+V", kCtrlShift, 'V'},
      {"a function key", true, "ALT+F13", win::MOD_ALT, win::VK_F13},
      {"a digit alone", true, "7", 0, '7'},
      {"a key by its usage", true, "SUPER+HID:2C", win::MOD_WIN, win::VK_SPACE},
      {"lower case is invalid", true, "ctrl+shift+v", kCtrlShift, 0},
      {"an empty text", true, "", kCtrlShift, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snapshot(app, c.on, c.text);
    EXPECT_EQ(app.clipboardHistoryHotkeyRegistered, c.vk != 0);
    if (c.vk != 0) {
      EXPECT_TRUE(held(c.modifiers, c.vk));
    } else {
      EXPECT_FALSE(held(kCtrlShift, 'V'));
    }
  }
  // The previous registration goes when the next one comes.
  snapshot(app, true, "CTRL+SHIFT+V");
  EXPECT_FALSE(held(win::MOD_ALT, win::VK_F13));
  EXPECT_TRUE(held(kCtrlShift, 'V'));

  // None while the settings page records a history hotkey.
  setActivePage(app, kPageSettings);
  ASSERT_NE(app.settings, nullptr);
  app.settings->captureMode = "history";
  updateClipboardHistoryHotkey(app);
  EXPECT_FALSE(held(kCtrlShift, 'V'));
  app.settings->captureMode = "";
  updateClipboardHistoryHotkey(app);
  EXPECT_TRUE(held(kCtrlShift, 'V'));

  quitOnThisThread();
  EXPECT_FALSE(app.clipboardHistoryHotkeyRegistered);
  EXPECT_FALSE(held(kCtrlShift, 'V')) << "let go at shutdown";
}

TEST_F(HistoryTest, AHotkeyHeldElsewhereIsLoggedAndTakenAtTheNextRenewal) {
  App& app = startOnThisThread();
  ASSERT_TRUE(desktop_->registerHotKey(win::kNoWindow, 99, win::MOD_CONTROL | win::MOD_SHIFT, 'V'));
  snapshot(app, true, "CTRL+SHIFT+V");
  EXPECT_FALSE(app.clipboardHistoryHotkeyRegistered);
  EXPECT_NE(app.log.text().find(std::string("[WARNING] ") + kMsgHistoryHotkeyTaken), std::string::npos);

  ASSERT_TRUE(desktop_->unregisterHotKey(win::kNoWindow, 99));
  // A new keyboard layout renews it.
  desktop_->sendMessage(main_, win::WM_INPUTLANGCHANGE, 0, 0);
  EXPECT_TRUE(app.clipboardHistoryHotkeyRegistered);

  // The hotkey asks the node for the history.
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_CONTROL, true));
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_SHIFT, true));
  ASSERT_TRUE(desktop_->driver().keyVk('V', true));
  ASSERT_TRUE(desktop_->driver().keyVk('V', false));
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_SHIFT, false));
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_CONTROL, false));
  ASSERT_TRUE(desktop_->driver().settle());
  pump();
  quitOnThisThread();
  EXPECT_EQ(std::ranges::count(commands(), std::string(R"({"command":"clipboard_history_list"})")), 1);
}

// 250 entries, the first few of them odd: the menu lists the first 200 valid ones.
std::string manyEntries() {
  std::string entries = R"([7,{"preview":"sans id"},{"id":"","preview":"id vide"},)"
                         R"({"id":"a0","preview":"R&D","available":false},{"id":"a1","preview":5},)";
  for (int i = 2; i < 250; ++i) entries += R"({"id":"a)" + std::to_string(i) + R"(","preview":"copie )" + std::to_string(i) + "\"},";
  entries.back() = ']';
  return R"({"event":"clipboard_history","entries":)" + entries + "}";
}

TEST_F(HistoryTest, ThePopupListsTheEntriesAndSendsTheChoice) {
  App& app = startOnThisThread();
  // The person picks the second entry, greyed "a0" (nothing happens), then erases the history
  // after saying No, then Yes.
  desktop_->driver().scriptAnswers({historyMenuBase + 1, historyMenuBase, historyMenuClear, win::IDNO,
                                    historyMenuClear, win::IDYES});
  handleEngineLine(app, manyEntries());
  pump();
  ASSERT_EQ(menus().size(), 1u);
  const win::ShownBox menu = menus()[0];
  EXPECT_EQ(menu.owner, main_);
  EXPECT_EQ(menu.type & win::TPM_RIGHTBUTTON, win::TPM_RIGHTBUTTON);
  EXPECT_EQ(menu.type & win::TPM_RETURNCMD, win::TPM_RETURNCMD);
  ASSERT_EQ(menu.items.size(), 202u);
  EXPECT_EQ(menu.items[0], (win::MenuItem{2816, u"R&&D", win::MF_GRAYED}));
  EXPECT_EQ(menu.items[1], (win::MenuItem{2817, u"", win::MF_STRING})) << "a preview that is no text is empty";
  EXPECT_EQ(menu.items[199], (win::MenuItem{2816 + 199, u"copie 199", win::MF_STRING}));
  EXPECT_EQ(menu.items[200], (win::MenuItem{0, u"", win::MF_SEPARATOR}));
  EXPECT_EQ(menu.items[201], (win::MenuItem{3072, u"Effacer l’historique", win::MF_STRING}));

  handleEngineLine(app, manyEntries());  // the greyed entry cannot be chosen
  pump();
  handleEngineLine(app, R"({"event":"clipboard_history","entries":[]})");
  pump();
  handleEngineLine(app, R"({"event":"clipboard_history"})");
  pump();
  const std::vector<win::ShownBox> all = menus();
  ASSERT_EQ(all.size(), 4u);
  const std::vector<win::MenuItem> empty = {{2816, u"Aucune copie conservée", win::MF_GRAYED},
                                            {0, u"", win::MF_SEPARATOR},
                                            {3072, u"Effacer l’historique", win::MF_STRING}};
  EXPECT_EQ(all[2].items, empty);
  EXPECT_EQ(all[3].items, empty);
  // A command of an entry's id from elsewhere than a popup names nothing.
  desktop_->sendMessage(main_, win::WM_COMMAND, historyMenuBase, 0);

  // While a full-screen program runs, no menu.
  desktop_->driver().setNotificationState(win::QUNS_RUNNING_D3D_FULL_SCREEN);
  handleEngineLine(app, manyEntries());
  EXPECT_EQ(menus().size(), 4u);
  EXPECT_NE(app.log.text().find(std::string("[INFO] ") + kMsgHistoryMenuQuiet), std::string::npos);

  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& l) { return l.find("clipboard_history") != std::string::npos; }), 2);
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"clipboard_history_select","history_id":"a1"})")), 1);
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"clipboard_history_clear"})")), 1);
}

TEST_F(HistoryTest, TheEntryPickedIsTheOneItsPopupShowedWhateverListingFollows) {
  // The second listing arrives while the first popup is open, and names other entries.
  startWithEvents({R"({"event":"clipboard_history","entries":[{"id":"h0","preview":"A1"},)"
                   R"({"id":"h1","preview":"A2 adresse"}]})",
                   R"({"event":"clipboard_history","entries":[{"id":"h2","preview":"secret"},)"
                   R"({"id":"h3","preview":"B2"}]})"});
  ASSERT_EQ(menus().size(), 1u) << "no popup inside the open one";
  EXPECT_EQ(menus()[0].items[1].text, u"A2 adresse");
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(historyMenuBase + 1));
  quit(main_);
  const std::vector<std::string> sent = commands();
  EXPECT_NE(std::ranges::find(sent, R"({"command":"clipboard_history_select","history_id":"h1"})"), sent.end());
  EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& l) { return l.find("_select") != std::string::npos; }), 1);
}

}  // namespace
}  // namespace vrel::ui
