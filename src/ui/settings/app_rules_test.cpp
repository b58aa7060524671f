// The "Applications" tab: key recording, the program list, saving and its confirmation.
#include <gtest/gtest.h>

#include <fstream>

#include "ui/settings/app_rules.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_page_fixture.h"

namespace vrel::ui {
namespace {

using namespace std::string_view_literals;

constexpr char kSnapshot[] = R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{}})";

class AppRulesTest : public SettingsPageTest {
 protected:
  SettingsWindow& openTab(App& app, std::string_view snapshot = kSnapshot) {
    SettingsWindow& s = open(app, snapshot);
    click(s, idSettingsTabApps);
    return s;
  }
  std::vector<std::string> items(const SettingsWindow& s, int id) {
    std::vector<std::string> lines;
    for (const std::u16string& item : state(s, id).items) lines.push_back(utf16::toUtf8(item));
    return lines;
  }
  void select(const SettingsWindow& s, int id, int index) {
    const bool combo = id == idAppRulesPrograms;
    desktop_->sendMessage(control(s, id), combo ? win::CB_SETCURSEL : win::LB_SETCURSEL, index, 0);
    click(s, id, combo ? win::CBN_SELCHANGE : win::LBN_SELCHANGE);
  }
  void setPrograms(const SettingsWindow& s, std::u16string_view text) {
    ASSERT_TRUE(desktop_->setWindowText(control(s, idAppRulesExe), text));
    click(s, idAppRulesExe, win::EN_CHANGE);
  }
  // Each "app_key_rules" sent, as JSON text.
  std::vector<std::string> rulesSent() {
    std::vector<std::string> sent;
    for (const json::Value& command : setConfigs()) {
      if (const json::Value* rules = command.find("app_key_rules")) sent.push_back(json::encode(*rules).value());
    }
    return sent;
  }
};

TEST(AppRuleKeyNameTest, FixedNamesFunctionKeysAndTheLayoutsNames) {
  auto desktop = win::Desktop::create();
  struct Case {
    uint16_t vk;
    const char* name;
  };
  for (const Case c : {Case{20, "Verr. Maj"}, Case{9, "Tab"}, Case{27, "Échap"}, Case{161, "Maj droite"},
                       Case{165, "Alt droite"}, Case{112, "F1"}, Case{135, "F24"}, Case{'Q', "Q"},
                       Case{0xE8, "Touche E8"}}) {
    EXPECT_EQ(appRuleKeyName(*desktop, c.vk), c.name) << c.vk;
  }
}

TEST_F(AppRulesTest, KeysPressedWhileRecordingReachNoProgramAndFillTheKeyList) {
  useDesktop({});
  const win::HWND main = startUi({});
  win::Driver& person = this->person();
  ASSERT_TRUE(person.clickControl(main, idNavInput));
  ASSERT_TRUE(person.clickControl(main, idSettingsTabApps));
  ASSERT_TRUE(person.clickControl(main, idAppRulesRecord));
  ASSERT_TRUE(person.setForeground(main));
  const win::HWND keys = person.control(main, idAppRulesKeys).value();
  const win::HWND record = person.control(main, idAppRulesRecord).value();
  EXPECT_EQ(person.controlState(record).text, u"Terminer l’enregistrement");
  person.clearLocalInput();
  for (uint8_t vk : {uint8_t{'Q'}, win::VK_LSHIFT, uint8_t{'Q'}}) {
    ASSERT_TRUE(person.keyVk(vk, true));
    ASSERT_TRUE(person.keyVk(vk, true));
    ASSERT_TRUE(person.keyVk(vk, false));
  }
  EXPECT_EQ(person.controlState(keys).items, (std::vector<std::u16string>{u"Q → Bloquée", u"Maj gauche → Bloquée"}));
  EXPECT_TRUE(person.localInput().empty()) << "downs, repeats and ups alike are swallowed";

  // With another program in front, keys go on to it and nothing is recorded.
  const win::HWND other = person.createWindow(
      {.className = u"", .title = u"Jeu", .processId = 5001, .imageName = u"C:\\Games\\game.exe", .rect = {0, 0, 99, 99}});
  ASSERT_TRUE(person.setForeground(other));
  ASSERT_TRUE(person.keyVk('W', true));
  ASSERT_TRUE(person.keyVk('W', false));
  EXPECT_EQ(person.localInput().size(), 2u);
  EXPECT_EQ(person.controlState(keys).items.size(), 2u);

  ASSERT_TRUE(person.setForeground(main));
  ASSERT_TRUE(person.clickControl(main, idAppRulesRecord));
  EXPECT_TRUE(person.hooks().empty());
  EXPECT_EQ(person.controlState(record).text, u"Enregistrer des touches");
  EXPECT_EQ(person.controlState(person.control(main, idAppRulesDraft).value()).text,
            u"Touches prêtes : enregistre la règle pour appliquer.");
}

TEST_F(AppRulesTest, InjectedKeysThatReachTheWindowAreRecordedAsLeftOrRightKeys) {
  App& app = startOnThisThread();
  SettingsWindow& s = openTab(app);
  ASSERT_TRUE(person().setForeground(main_));
  click(s, idAppRulesRecord);
  desktop_->setFocus(s.hwnd);
  // Right Shift, right Ctrl (E0 1D) and A, as another program would inject them.
  for (auto [scan, extended] : {std::pair{0x36, false}, std::pair{0x1D, true}, std::pair{0x1E, false}}) {
    for (bool up : {false, true}) {
      win::INPUT in;
      in.type = win::INPUT_KEYBOARD;
      in.ki.wScan = static_cast<uint16_t>(scan);
      in.ki.dwFlags = win::KEYEVENTF_SCANCODE | (extended ? win::KEYEVENTF_EXTENDEDKEY : 0) |
                      (up ? win::KEYEVENTF_KEYUP : 0);
      ASSERT_TRUE(desktop_->sendInput({&in, 1}, win::kInputSize));
    }
  }
  EXPECT_TRUE(pumpUntil([&] { return s.apps.keys.size() == 3 && s.consumed.empty(); }));
  EXPECT_EQ(s.apps.keys, (std::vector<uint16_t>{win::VK_RSHIFT, win::VK_RCONTROL, 'A'}));
  quitOnThisThread();
}

TEST_F(AppRulesTest, AtMost128KeysAndAReplacementIsAnotherPlainKey) {
  App& app = startOnThisThread();
  SettingsWindow& s = openTab(app);
  click(s, idAppRulesReplace);
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesSelectKey);
  for (uint16_t vk = 8; vk <= 254; ++vk) recordApplicationKey(app, s, vk);
  recordApplicationKey(app, s, 8);
  ASSERT_EQ(s.apps.keys.size(), 128u) << "8..254 without 10 and 11, cut at 128";
  EXPECT_EQ(s.apps.keys.front(), 8);
  EXPECT_EQ(s.apps.keys.back(), 137);

  select(s, idAppRulesKeys, 1);  // 9, Tab
  click(s, idAppRulesReplace);
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesPressReplacement);
  for (uint16_t refused : {uint16_t{9}, uint16_t{win::VK_LSHIFT}, uint16_t{20}}) {
    recordApplicationKey(app, s, refused);
    EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesOtherKey) << refused;
  }
  recordApplicationKey(app, s, 'B');
  recordApplicationKey(app, s, 'C');
  EXPECT_EQ(s.apps.replacements, (std::map<uint16_t, uint16_t>{{9, 'B'}})) << "the first accepted key only";
  EXPECT_EQ(items(s, idAppRulesKeys)[1], "Tab → B");
  click(s, idAppRulesRecord);
  select(s, idAppRulesKeys, 1);
  click(s, idAppRulesBlock);
  EXPECT_EQ(items(s, idAppRulesKeys)[1], "Tab → Bloquée");
  select(s, idAppRulesKeys, 1);
  click(s, idAppRulesRemoveKey);
  EXPECT_EQ(s.apps.keys.size(), 127u);
  EXPECT_EQ(s.apps.keys[1], 12);
  quitOnThisThread();
}

TEST_F(AppRulesTest, ASaveSendsTheListAndEndsOnTheSnapshotThatShowsItOrAfterEightSeconds) {
  App& app = startOnThisThread();
  SettingsWindow& s = openTab(app);
  click(s, idAppRulesSave);
  EXPECT_EQ(text(s, idAppRulesDraft), appkeys::kErrProgram) << "checked before anything is sent";

  setPrograms(s, u" Game.exe ;; tool.exe ");
  recordApplicationKey(app, s, 'Q');
  recordApplicationKey(app, s, 'W');
  select(s, idAppRulesKeys, 1);
  click(s, idAppRulesReplace);
  click(s, idAppRulesSave);
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesStopFirst);
  recordApplicationKey(app, s, 'E');
  click(s, idAppRulesRecord);
  click(s, idAppRulesSave);
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesSent);
  for (int id : {idAppRulesSave, idAppRulesDelete, idAppRulesNew, idAppRulesList})
    EXPECT_FALSE(state(s, id).enabled) << id;

  // A snapshot with another list changes nothing of the wait; the saved list, its field names
  // in any case, ends it.
  handleEngineLine(app, R"({"event":"snapshot","config":{"app_key_rules":[]}})");
  EXPECT_TRUE(s.apps.saving);
  handleEngineLine(app, R"({"event":"snapshot","config":{"app_key_rules":[{"Executable":"Game.exe","KEYS":[81,87],)"
                        R"("enabled":true,"applications":["Game.exe","tool.exe"],"replacements":{"87":69}}]}})");
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesSaved);
  EXPECT_EQ(items(s, idAppRulesList), (std::vector<std::string>{"Game.exe; tool.exe  ·  Activée"}));
  EXPECT_EQ(state(s, idAppRulesList).selected, 0);
  EXPECT_TRUE(state(s, idAppRulesDelete).enabled);

  // Paused and saved again: no snapshot confirms it within 8 s.
  desktop_->sendMessage(control(s, idAppRulesEnabled), win::BM_SETCHECK, win::BST_UNCHECKED, 0);
  click(s, idAppRulesEnabled);
  click(s, idAppRulesSave);
  clock_.advance(7900ms);
  pump();
  EXPECT_TRUE(s.apps.saving);
  clock_.advance(200ms);
  pump();
  EXPECT_FALSE(s.apps.saving);
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesUnconfirmed);
  EXPECT_TRUE(state(s, idAppRulesSave).enabled);
  EXPECT_EQ(items(s, idAppRulesList), (std::vector<std::string>{"Game.exe; tool.exe  ·  Activée"}));

  const std::vector<std::string> sent = rulesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"([{"executable":"Game.exe","keys":[81,87],"enabled":true,)"
                     R"("applications":["Game.exe","tool.exe"],"replacements":{"87":69}}])");
  EXPECT_NE(sent[1].find(R"("enabled":false)"), std::string::npos);
}

TEST_F(AppRulesTest, RemovingTheLastRuleSendsAnEmptyListThatANullSnapshotConfirms) {
  App& app = startOnThisThread();
  SettingsWindow& s =
      openTab(app, R"({"event":"snapshot","config":{"app_key_rules":[{"executable":"game.exe","keys":[81],"enabled":false}]}})");
  EXPECT_EQ(items(s, idAppRulesList), (std::vector<std::string>{"game.exe  ·  En pause"}));
  EXPECT_FALSE(state(s, idAppRulesDelete).enabled) << "a new rule has nothing to remove";
  select(s, idAppRulesList, 0);
  EXPECT_EQ(text(s, idAppRulesExe), "game.exe");
  EXPECT_EQ(items(s, idAppRulesKeys), (std::vector<std::string>{"Q → Bloquée"}));
  click(s, idAppRulesDelete);
  EXPECT_TRUE(s.apps.saving);
  EXPECT_EQ(text(s, idAppRulesExe), "") << "the editor starts a new rule";
  EXPECT_FALSE(state(s, idAppRulesDelete).enabled);
  handleEngineLine(app, R"({"event":"snapshot","config":{"app_key_rules":null}})");
  EXPECT_EQ(text(s, idAppRulesDraft), kMsgAppRulesSaved);
  EXPECT_TRUE(items(s, idAppRulesList).empty());
  EXPECT_EQ(rulesSent(), (std::vector<std::string>{"[]"}));
}

TEST_F(AppRulesTest, ChoosingAnotherRuleAsksBeforeDroppingChanges) {
  App& app = startOnThisThread();
  SettingsWindow& s = openTab(app, R"({"event":"snapshot","config":{"app_key_rules":[)"
                                   R"({"executable":"a.exe","keys":[81],"enabled":true},)"
                                   R"({"executable":"b.exe","keys":[87],"enabled":true}]}})");
  select(s, idAppRulesList, 0);
  setPrograms(s, u"a.exe; c.exe");
  person().scriptAnswers({win::IDNO});
  select(s, idAppRulesList, 1);
  EXPECT_EQ(text(s, idAppRulesExe), "a.exe; c.exe");
  EXPECT_EQ(state(s, idAppRulesList).selected, 1);
  const std::vector<win::ShownBox> boxes = person().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, utf16::fromUtf8(kAppRulesDiscardQuestion));
  EXPECT_EQ(boxes[0].caption, utf16::fromUtf8(kAppRulesDiscardTitle));
  EXPECT_EQ(boxes[0].type, win::MB_YESNO | win::MB_ICONEXCLAMATION | win::MB_DEFBUTTON2);
  person().scriptAnswers({win::IDYES});
  select(s, idAppRulesList, 1);
  EXPECT_EQ(text(s, idAppRulesExe), "b.exe");
  EXPECT_FALSE(s.apps.dirty);
  quitOnThisThread();
}

TEST_F(AppRulesTest, ProgramsOfVisibleWindowsAreListedOnceAndBrowseKeepsTheFileName) {
  useDesktop({});
  win::Driver& person = this->person();
  struct Program {
    win::DWORD process;
    const char16_t* image;
    bool visible;
  };
  for (const Program p : {Program{5001, u"C:\\Games\\Game.EXE", true}, Program{5002, u"D:\\Other\\game.exe", true},
                          Program{5003, u"C:\\Tools\\notes.exe", true}, Program{5004, u"C:\\h\\hidden.exe", false},
                          Program{5005, u"C:\\Docs\\readme.txt", true}}) {
    person.createWindow({.className = u"", .title = u"", .processId = p.process, .imageName = p.image,
                         .rect = {0, 0, 50, 50}, .visible = p.visible});
  }
  script("record\n");
  ui_ = std::make_unique<WindowsUi>(*desktop_, options({}));
  ASSERT_TRUE(ui_->start(false));
  main_ = ui_->app()->hwnd;
  App& app = *ui_->app();
  SettingsWindow& s = openTab(app);
  const std::vector<std::string> programs = items(s, idAppRulesPrograms);
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[0], kAppRulesProgramsPrompt);
  EXPECT_TRUE(programs[1] == "Game.EXE" || programs[1] == "game.exe") << programs[1];
  EXPECT_EQ(programs[2], "notes.exe");
  EXPECT_EQ(state(s, idAppRulesPrograms).selected, 0);

  select(s, idAppRulesPrograms, 2);
  select(s, idAppRulesPrograms, 2);
  EXPECT_EQ(text(s, idAppRulesExe), "notes.exe") << "a program already named is not added again";
  EXPECT_TRUE(s.apps.dirty);

  const std::string tool = temp_.path() + "/Tool.exe";
  std::ofstream(tool) << "MZ";
  person.scriptFiles({utf16::fromUtf8(tool), std::nullopt});
  click(s, idAppRulesBrowse);
  click(s, idAppRulesBrowse);
  EXPECT_EQ(text(s, idAppRulesExe), "notes.exe; Tool.exe");
  EXPECT_EQ(person.shownBoxes().back().text, u"Programmes\0*.exe\0"sv);
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
