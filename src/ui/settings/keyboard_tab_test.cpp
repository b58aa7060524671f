// The keyboard tab: the node's keyboard events, the editing of the working copies and their
// save, the board's keys, its drawing and its mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "keymap/keymap_json.h"
#include "keymap/usage.h"
#include "ui/keyboard/compact_labels.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/keyboard_board.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_page_fixture.h"
#include "ui/settings/settings_viewport.h"
#include "ui/style/brand.h"
#include "uinode/testing_own_network.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

constexpr char kSnapshot[] = R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{}})";
// This computer's keyboard: A types "a" (the layout's), nothing bound yet.
constexpr char kSalon[] =
    R"({"id":"l1","name":"salon","platform":"windows","profile":{"revision":3,)"
    R"("layout":{"20":{"label":"A","normal":"a","shift":"A"},"4":{"label":"Q","normal":"q"}}}})";
constexpr char kSalonNewer[] =
    R"({"id":"l1","name":"salon","platform":"windows","profile":{"revision":4,"layout":{"20":{"normal":"à"}}}})";
constexpr char kBureau[] = R"({"id":"r2","name":"bureau","platform":"darwin","profile":{"revision":1}})";

std::string workshop(std::string_view id, std::string_view owner, std::string_view device) {
  return std::string(R"({"event":"keyboard_workshop","workshop_id":")") + std::string(id) + R"(","owner":)" +
         std::string(owner) + R"(,"devices":[)" + std::string(device) + "]}";
}
std::string deviceEvent(std::string_view device, std::string_view extra = "") {
  return std::string(R"({"event":"keyboard_device","device":)") + std::string(device) + std::string(extra) + "}";
}
std::string preview(std::string_view workshopID, std::string_view keys) {
  return std::string(R"({"event":"keyboard_preview","workshop_id":")") + std::string(workshopID) + "\"," +
         std::string(keys) + "}";
}

class KeyboardTabTest : public SettingsPageTest {
 protected:
  // The settings page on its keyboard tab, in this computer's open workshop.
  SettingsWindow& openWorkshop(App& app) {
    SettingsWindow& s = open(app, kSnapshot);
    click(s, idSettingsTabKeyboard);
    handleEngineLine(app, workshop("w1", kSalon, kSalon));
    return s;
  }
  void tickAfter(Duration d) {
    clock_.advance(d);
    pump();
  }
  void assign(const SettingsWindow& s, std::u16string_view character) {
    (void)desktop_->setWindowText(control(s, idSettingsTargetText), character);
    click(s, idSettingsCharacter);
  }
  int commandCount(std::string_view name) {
    int n = 0;
    for (const std::string& line : commands()) {
      auto command = json::parse(line, json::Mode{});
      n += command && textOf(*command, "command") == name;
    }
    return n;
  }
};

TEST_F(KeyboardTabTest, AWorkshopSelectsThisComputersKeyboardAndOnlyNewOrChangedKeyboardsAreRecorded) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  EXPECT_EQ(app.activePage, kPageSettings);
  EXPECT_EQ(s.workshop, "w1");
  EXPECT_EQ(s.owner, "l1");
  EXPECT_EQ(s.order, std::vector<std::string>{"l1"});
  EXPECT_EQ(s.selectedID, "l1");
  EXPECT_EQ(text(s, idSettingsKeyboardUsed), "Clavier utilisé : salon");
  EXPECT_TRUE(state(s, idSettingsCapture).enabled);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgWorkshopOpen);
  EXPECT_EQ(text(s, idSettingsKeyboardHeading), "Modifier les touches reçues sur un ordinateur");
  EXPECT_EQ(text(s, idSettingsKeyboardSteps),
            "1. Choisis une touche. 2. Attribue un caractère ou échange deux touches. 3. Valide puis teste ci-dessous.");
  // Logical A (4) is typed by the key whose legend says "a": the one at 20 on this layout.
  EXPECT_EQ(text(s, idSettingsSelectedKey), "salon · touche a");
  EXPECT_EQ(s.keys.size(), 116u);
  EXPECT_EQ(state(s, idSettingsTarget).items.size(), 116u);
  EXPECT_EQ(s.keyChoices[static_cast<size_t>(state(s, idSettingsTarget).selected)], 20);
  EXPECT_EQ(text(s, idSettingsSave), "Claviers enregistrés");
  EXPECT_FALSE(state(s, idSettingsSave).enabled);

  handleEngineLine(app, deviceEvent(kSalon));                  // equal: nothing
  handleEngineLine(app, deviceEvent(kSalon, R"(,"saved":1)"));  // "saved" of the wrong type: absent
  handleEngineLine(app, deviceEvent(kBureau));                  // kept, never drawn
  EXPECT_TRUE(s.devices.contains("r2"));
  EXPECT_EQ(s.order, std::vector<std::string>{"l1"});
  handleEngineLine(app, deviceEvent(kSalon, R"(,"saved":true)"));  // a confirmation: processed
  EXPECT_EQ(text(s, idSettingsMapping), "Clavier de salon enregistré.");
  handleEngineLine(app, R"({"event":"keyboard_device","device":{"id":3}})");  // unreadable: skipped
  // A computer declining the workshop opened with the page is no news; one declining the
  // workshop the person asked for is.
  handleEngineLine(app, R"({"event":"keyboard_unavailable","message":"bureau ne répond pas"})");
  EXPECT_EQ(text(s, idSettingsMapping), "Clavier de salon enregistré.");
  click(s, idSettingsOwnKeyboard);
  handleEngineLine(app, R"({"event":"keyboard_unavailable","message":"bureau ne répond pas"})");
  EXPECT_EQ(text(s, idSettingsMapping), "bureau ne répond pas");
  setActivePage(app, kPageDevices);
  setActivePage(app, kPageSettings);
  setSettingsFeedback(app, s, kMsgWorkshopOpen);
  handleEngineLine(app, R"({"event":"keyboard_unavailable","message":"bureau ne répond pas"})");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgWorkshopOpen) << "the page opened the workshop again";

  // Without edits a workshop starts over.
  handleEngineLine(app, workshop("w2", kSalon, kSalon));
  EXPECT_FALSE(s.devices.contains("r2"));
  quitOnThisThread();
  EXPECT_EQ(commandCount("keyboard_library"), 4) << "salon, bureau, salon confirmed, salon again after the new start";
}

TEST_F(KeyboardTabTest, EditsSurviveWorkshopsAndNewerRevisionsAndAreSavedOncePerKeyboard) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  handleEngineLine(app, deviceEvent(kBureau));
  assign(s, u"é");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgCharacterReady);
  EXPECT_EQ(s.devices["l1"].Profile.Bindings.at(4).Normal, "é");
  EXPECT_EQ(s.originals["l1"].Bindings.size(), 0u) << "the received profile is a copy of its own";
  EXPECT_EQ(text(s, idSettingsSave), "Valider les claviers");
  EXPECT_TRUE(state(s, idSettingsSave).enabled);

  handleEngineLine(app, workshop("w2", kSalon, kSalon));
  EXPECT_TRUE(s.devices.contains("r2")) << "edits pending: the lists stay";
  EXPECT_EQ(s.devices["l1"].Profile.Bindings.at(4).Normal, "é");
  handleEngineLine(app, deviceEvent(kSalonNewer));
  EXPECT_EQ(s.originals["l1"].Revision, 4u);
  EXPECT_EQ(s.devices["l1"].Profile.Revision, 3u);
  EXPECT_EQ(text(s, idSettingsMapping), "salon a changé ailleurs. Annule tes modifications pour recharger son profil.");

  click(s, idSettingsSave);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSavingKeyboards);
  EXPECT_EQ(text(s, idSettingsSave), "Enregistrement…");
  EXPECT_FALSE(state(s, idSettingsSave).enabled);
  // No answer within 10 s: the tick forgets the wait, the edits stay.
  tickAfter(9900ms);
  EXPECT_EQ(s.saving.size(), 1u);
  tickAfter(200ms);
  EXPECT_TRUE(s.saving.empty());
  EXPECT_TRUE(s.changed.contains("l1"));
  EXPECT_EQ(text(s, idSettingsMapping), kMsgNotConfirmed);
  EXPECT_EQ(text(s, idSettingsSave), "Valider les claviers");

  click(s, idSettingsSave);
  handleEngineLine(app, R"({"event":"keyboard_save_failed","peer_id":"l1","message":"révision dépassée"})");
  EXPECT_TRUE(s.saving.empty());
  EXPECT_EQ(text(s, idSettingsMapping), "révision dépassée");
  EXPECT_TRUE(state(s, idSettingsSave).enabled);

  click(s, idSettingsSave);
  handleEngineLine(app, deviceEvent(kSalonNewer, R"(,"saved":true)"));
  EXPECT_TRUE(s.changed.empty());
  EXPECT_EQ(text(s, idSettingsMapping), "Clavier de salon enregistré.");
  EXPECT_EQ(text(s, idSettingsSave), "Claviers enregistrés");
  click(s, idSettingsSave);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgAlreadySaved);

  const std::vector<json::Value> applied = sent("keyboard_apply");
  ASSERT_EQ(applied.size(), 3u) << "one per try, for the one changed keyboard";
  for (const json::Value& command : applied) {
    EXPECT_EQ(textOf(command, "peer_id"), "l1");
    keymap::DeviceProfile carried;
    ASSERT_TRUE(json::decodeValue(*command.find("profile"), json::Mode{}, carried));
    EXPECT_EQ(carried.Revision, 3u) << "the revision last taken into the working copy";
    EXPECT_EQ(carried.Bindings.at(4).Normal, "é");
  }
}

TEST_F(KeyboardTabTest, CharactersAreCheckedAndUndoAndResetMarkTheKeyboard) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  struct Case {
    const char* name;
    uint16_t logical;
    std::u16string character;
    bool taken;
  };
  const Case cases[] = {
      {"two characters", 4, u"ab", false},        {"nothing", 4, u"", false},
      {"a control character", 4, u"\t", false},   {"a modifier key", 225, u"a", false},
      {"a combining accent", 4, u"e\u0301", true}, {"a precomposed letter", 20, u"é", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.logical = c.logical;
    assign(s, c.character);
    EXPECT_EQ(text(s, idSettingsMapping), c.taken ? kMsgCharacterReady : kMsgCharacterRefused);
    EXPECT_EQ(s.devices["l1"].Profile.Bindings.contains(c.logical), c.taken);
  }
  EXPECT_EQ(s.devices["l1"].Profile.Bindings.at(4).Normal, "e\u0301");
  // The Shift layer, chosen in its list.
  desktop_->sendMessage(control(s, idSettingsLayer), win::CB_SETCURSEL, 1, 0);
  click(s, idSettingsLayer, win::CBN_SELCHANGE);
  EXPECT_EQ(s.layer, 1);
  EXPECT_EQ(text(s, idSettingsTargetText), "") << "no Shift text bound yet";
  assign(s, u"É");
  EXPECT_EQ(s.devices["l1"].Profile.Bindings.at(20).Shift, "É");
  EXPECT_EQ(s.devices["l1"].Profile.Bindings.at(20).Normal, "é");
  EXPECT_EQ(text(s, idSettingsSelectedKey), "salon · touche Q") << "logical Q is the key printed Q, named by its label";

  click(s, idSettingsUndo);
  EXPECT_EQ(s.devices["l1"].Profile, s.originals["l1"]);
  EXPECT_TRUE(s.changed.empty());
  EXPECT_EQ(text(s, idSettingsMapping), kMsgKeyboardHint) << "nothing is left to validate";
  EXPECT_FALSE(state(s, idSettingsSave).enabled);
  click(s, idSettingsResetMap);
  EXPECT_TRUE(s.changed.contains("l1")) << "even a reset that changes nothing counts";
  EXPECT_EQ(s.devices["l1"].Profile.Revision, 3u);
  quitOnThisThread();
}

TEST_F(KeyboardTabTest, PreviewsFollowTheOwnWorkshopAndCaptureBelongsToItsOwner) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  click(s, idSettingsTabKeyboard);
  handleEngineLine(app, workshop("w9", kBureau, kSalon));
  EXPECT_EQ(text(s, idSettingsKeyboardUsed), "Clavier utilisé : bureau");
  EXPECT_FALSE(state(s, idSettingsCapture).enabled);
  click(s, idSettingsCapture);
  EXPECT_EQ(s.captureMode, "") << "another computer owns the workshop";

  handleEngineLine(app, preview("autre", R"("key_usage":20,"key_layer":1)"));
  EXPECT_EQ(s.preview, 0) << "a foreign workshop is ignored entirely";
  EXPECT_EQ(s.logical, 4);
  handleEngineLine(app, preview("w9", R"("key_usage":20,"key_layer":1)"));
  EXPECT_EQ(s.preview, 20);
  EXPECT_EQ(s.logical, 20);
  EXPECT_EQ(s.layer, 1);
  EXPECT_EQ(state(s, idSettingsLayer).selected, 1);
  handleEngineLine(app, preview("w9", R"("key_usage":26,"key_observe":true)"));
  EXPECT_EQ(s.preview, 26);
  EXPECT_EQ(s.logical, 20) << "an observed key only shows";
  for (const char* usage : {R"("key_usage":300)", R"("key_usage":2)", R"("key_usage":"x")", R"("key_usage":1e999)"}) {
    handleEngineLine(app, preview("w9", usage));
    EXPECT_EQ(s.preview, 4) << usage;
    EXPECT_EQ(s.logical, 4) << usage;
  }
  tickAfter(900ms);
  EXPECT_EQ(s.preview, 0);
  // While the sharing hotkey is chosen, the previewed key becomes it, as this keyboard types it:
  // logical A (4) is the key at 20 here.
  s.captureMode = "hotkey";
  s.captureUntil = clock_.now() + 15s;
  handleEngineLine(app, preview("w9", R"("key_usage":4)"));
  EXPECT_EQ(app.sharingHotkey, "HID:14");
  EXPECT_EQ(s.logical, 4);

  handleEngineLine(app, R"({"event":"keyboard_closed","workshop_id":"w9"})");
  EXPECT_EQ(s.owner, "");
  EXPECT_EQ(s.workshop, "w9");
  EXPECT_FALSE(state(s, idSettingsCapture).enabled);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgWorkshopClosed);

  handleEngineLine(app, workshop("w10", kSalon, kSalon));
  EXPECT_TRUE(state(s, idSettingsCapture).enabled);
  desktop_->sendMessage(control(s, idSettingsLayer), win::CB_SETCURSEL, 2, 0);
  click(s, idSettingsLayer, win::CBN_SELCHANGE);
  click(s, idSettingsCapture);
  EXPECT_EQ(s.captureMode, "source");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgPressAKey);
  click(s, idSettingsCaptureTarget);
  EXPECT_EQ(s.captureMode, "target");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgPressTargetKey);
  s.selectedID = "r2";
  click(s, idSettingsCaptureTarget);
  EXPECT_EQ(text(s, idSettingsMapping), kMsgTargetElsewhere);
  click(s, idSettingsOwnKeyboard);
  EXPECT_EQ(s.captureMode, "");

  const std::vector<json::Value> captures = sent("keyboard_capture");
  std::vector<json::Value> started;
  for (const json::Value& c : captures) {
    if (flagOf(c, "capture") == true) started.push_back(c);
  }
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(numberOf(started[0], "key_layer"), 2);
}

// Keys pressed here on the tab: with no capture the board frames the key this keyboard's
// profile makes of it and typing goes on; a "source" capture takes its key for the workshop,
// a "target" capture exchanges it with the selected key.
TEST_F(KeyboardTabTest, KeysPressedHereArePreviewedOrTakenByTheBoardsCaptures) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  ASSERT_TRUE(person().setForeground(main_));
  const win::HWND test = control(s, idSettingsTest);
  ASSERT_TRUE(desktop_->setWindowText(test, u""));
  desktop_->setFocus(test);

  // Q stands where this layout's A is: the board frames A (4).
  key(win::VK_LSHIFT, true);
  press('Q');
  key(win::VK_LSHIFT, false);
  EXPECT_EQ(s.preview, 4);
  EXPECT_EQ(desktop_->getWindowText(test), u"Q");
  EXPECT_TRUE(s.consumed.empty());

  desktop_->sendMessage(control(s, idSettingsLayer), win::CB_SETCURSEL, 2, 0);
  click(s, idSettingsLayer, win::CBN_SELCHANGE);
  click(s, idSettingsCapture);
  key('Q', true);
  key('Q', true);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_TRUE(s.consumed.contains(20));
  key('Q', false);
  EXPECT_TRUE(s.consumed.empty());
  EXPECT_EQ(desktop_->getWindowText(test), u"Q") << "the taken key and its repeat typed nothing";

  // Selected: A (4), typed by physical 20.
  click(s, idSettingsCaptureTarget);
  press(win::VK_ESCAPE);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_TRUE(s.changed.empty());
  click(s, idSettingsCaptureTarget);
  press('W');
  const keymap::DeviceProfile& salon = s.devices.at("l1").Profile;
  EXPECT_EQ(salon.Resolve(4, keymap::kWindows), 26);
  EXPECT_EQ(salon.Resolve(26, keymap::kWindows), 20);
  EXPECT_TRUE(s.changed.contains("l1"));
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSwapReady);
  EXPECT_EQ(desktop_->getWindowText(test), u"Q");

  const std::vector<json::Value> previews = sent("keyboard_preview");
  ASSERT_EQ(previews.size(), 3u);
  EXPECT_EQ(numberOf(previews[0], "key_usage"), 225) << "left Shift is a key like the others";
  EXPECT_EQ(numberOf(previews[1], "key_usage"), 20);
  EXPECT_EQ(numberOf(previews[1], "key_layer"), 1) << "Shift was held";
  EXPECT_EQ(flagOf(previews[1], "key_observe"), true);
  EXPECT_EQ(numberOf(previews[2], "key_usage"), 20);
  EXPECT_EQ(textOf(previews[2], "key_label"), "q") << "what the key types on this layout";
  EXPECT_EQ(numberOf(previews[2], "key_layer"), 2) << "the layer shown on the tab";
  EXPECT_EQ(previews[2].find("key_observe"), nullptr);
}

// Only the workshop's owner tells the node of keys pressed here, and only on the keyboard tab;
// a sharing hotkey chosen there asks the node for the keys pressed on other computers too.
TEST_F(KeyboardTabTest, OnlyTheWorkshopsOwnerTellsTheNodeOfKeysPressedHere) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  ASSERT_TRUE(person().setForeground(main_));
  click(s, idSettingsTabGeneral);
  click(s, idSettingsHotkey);
  press(win::VK_ESCAPE);
  press('Q');
  EXPECT_EQ(s.preview, 0) << "not on the keyboard tab";

  click(s, idSettingsTabKeyboard);
  handleEngineLine(app, workshop("w9", kBureau, kSalon));
  press('Q');
  EXPECT_EQ(s.preview, 4) << "shown here all the same";
  click(s, idSettingsTabGeneral);
  click(s, idSettingsHotkey);
  press(win::VK_ESCAPE);

  EXPECT_TRUE(sent("keyboard_preview").empty());
  std::vector<json::Value> started;
  for (const std::string& line : commands()) {
    auto c = json::parse(line, json::Mode{});
    if (c && textOf(*c, "command") == "keyboard_capture" && flagOf(*c, "capture") == true) started.push_back(*c);
  }
  ASSERT_EQ(started.size(), 1u) << "the first hotkey capture only, in this computer's workshop";
  EXPECT_EQ(started[0].find("key_layer"), nullptr);
}

// The board's rectangles, from the row tables at a known content width.
TEST_F(KeyboardTabTest, TheBoardLaysOutItsKeysFromTheRowTables) {
  App& app = startOnThisThread();
  app.dpi = 96;
  SettingsWindow& s = openWorkshop(app);
  resize(s, 1000, 900);
  ASSERT_EQ(s.contentDPI, 96u);
  ASSERT_EQ(s.width, 1000) << "the page needs no bar at this size";
  auto rectOf = [&](uint16_t usage) {
    for (const SettingsKey& key : s.keys) {
      if (key.usage == usage) return key.bounds;
    }
    ADD_FAILURE() << "no key " << usage;
    return win::RECT{};
  };
  // unit = (1000 - 48) / 23.6 = 40.34; a row is (502 - 264 - 39) / 7 = 28.43 high; the main
  // block's rows are stretched to 15 units, 3 units stay between neighbours.
  struct Case {
    const char* name;
    uint16_t usage;
    win::RECT rect;
  };
  const Case cases[] = {
      {"Escape, first of 13 keys", 41, {24, 296, 67, 321}},
      {"F12, the thirteenth", 69, {582, 296, 625, 321}},
      {"Backspace, 1.6 of 14.6 units, ends the block", 42, {562, 324, 625, 349}},
      {"space, 4.5 of 11.7 units in row 5", 44, {210, 438, 439, 463}},
      {"F24, the last drawn of row 6", 115, {578, 466, 625, 491}},
      {"Print Screen, first of the cluster", 70, {645, 296, 682, 321}},
      {"the up arrow, cluster row 4", 82, {685, 409, 722, 434}},
      {"keypad Enter, two rows high", 88, {935, 409, 972, 462}},
      {"keypad 0, two units wide", 98, {814, 438, 891, 463}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win::RECT r = rectOf(c.usage);
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
              (std::array{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
  }
  quitOnThisThread();
}

class KeyboardBoardTest : public KeyboardTabTest {
 protected:
  win::RECT keyRect(const SettingsWindow& s, uint16_t usage) {
    for (const SettingsKey& key : s.keys) {
      if (key.usage == usage) return key.bounds;
    }
    ADD_FAILURE() << "no key " << usage;
    return {};
  }
  win::POINT centre(const win::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // The person's left button at a point of the window, pressed or let go.
  void button(const SettingsWindow& s, win::POINT at, bool down) {
    const win::POINT screen = desktop_->clientToScreen(s.hwnd, at).value();
    ASSERT_TRUE(desktop_->driver().moveTo(screen.x, screen.y));
    ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, down));
    pump();
  }
};

TEST_F(KeyboardBoardTest, APressSelectsTheLogicalKeyAndADropSwapsTheTwo) {
  App& app = startOnThisThread();
  SettingsWindow& s = openWorkshop(app);
  resize(s, 1000, 900);
  // On this layout the key at 20 prints A and types logical A (4); the key at 4 prints Q.
  const win::POINT a = centre(keyRect(s, 20)), q = centre(keyRect(s, 4));
  auto resolves = [&](uint16_t logical) { return s.devices["l1"].Profile.Resolve(logical, "windows"); };
  button(s, a, true);
  EXPECT_EQ(s.logical, 4);
  EXPECT_EQ(desktop_->getCapture(), s.hwnd);
  button(s, q, false);
  EXPECT_EQ(desktop_->getCapture(), win::kNoWindow);
  // A is now typed by the key at 4, Q by the key at 20; each keeps its texts.
  EXPECT_EQ(resolves(4), 4);
  EXPECT_EQ(resolves(20), 20);
  EXPECT_EQ(s.logical, 4);
  EXPECT_EQ(s.keyChoices[static_cast<size_t>(state(s, idSettingsTarget).selected)], 4) << "the list selects Q";
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSwapReady);
  EXPECT_TRUE(s.changed.contains("l1"));
  button(s, q, true);
  EXPECT_EQ(s.logical, 4) << "the key at 4 now types A";
  button(s, q, false);
  EXPECT_EQ(resolves(4), 4) << "a drop on the pressed key does nothing";

  // "Échanger" with the key choice list puts A back on the key at 20.
  const auto at20 = std::ranges::find(s.keyChoices, 20) - s.keyChoices.begin();
  desktop_->sendMessage(control(s, idSettingsTarget), win::CB_SETCURSEL, static_cast<win::WPARAM>(at20), 0);
  click(s, idSettingsApplyMap);
  EXPECT_EQ(resolves(4), 20);
  EXPECT_EQ(resolves(20), 4);

  // A lost capture drops the drag: the release swaps nothing.
  button(s, a, true);
  desktop_->sendMessage(s.hwnd, win::WM_CAPTURECHANGED, 0, 0);
  button(s, q, false);
  EXPECT_EQ(resolves(4), 20);
  // The footer strip hits no key, even where a key lies under it once scrolled.
  resize(s, 1000, 480);
  s.logical = 4;
  const int footerTop = s.viewportHeight - 44;
  for (const SettingsKey& key : s.keys) {
    if (key.bounds.top < footerTop + 10 && key.bounds.bottom > footerTop + 10) {
      button(s, {centre(key.bounds).x, footerTop + 10}, true);
      button(s, {centre(key.bounds).x, footerTop + 10}, false);
      break;
    }
  }
  EXPECT_EQ(s.logical, 4);
  // One device column: "Autres →" stays on it.
  click(s, idSettingsNext);
  EXPECT_EQ(s.page, 0);
  EXPECT_TRUE(state(s, idSettingsNext).visible);
  quitOnThisThread();
}

// Pixels of the drawn board: the selected key's face and text colour, a previewed key's red
// frame, a key's face, and the footer strip's background.
TEST_F(KeyboardBoardTest, TheBoardDrawsTheSelectionThePreviewAndTheFooter) {
  for (const win::UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    App& app = startAt(dpi);
    SettingsWindow& s = openWorkshop(app);
    resize(s, 1000 * static_cast<int>(dpi) / 96, 900 * static_cast<int>(dpi) / 96);
    // Logical A (4), the key at 20 here, stays selected; W (26) is previewed.
    showSettingsPreview(app, s, 26);
    pump();
    const clipboardformats::Image image = win::Graphics::of(*desktop_).snapshotWindow(s.hwnd).value();
    auto at = [&](int x, int y) {
      const uint8_t* p = image.pixel(x, y);
      return win::RGB(p[0], p[1], p[2]);
    };
    auto count = [&](const win::RECT& r, win::COLORREF colour) {
      int n = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) n += at(x, y) == colour;
      }
      return n;
    };
    const win::RECT a = keyRect(s, 20), z = keyRect(s, 26), e = keyRect(s, 8);
    EXPECT_EQ(at(a.left + 6, a.bottom - 4), brandGreenColor) << "the selected key";
    EXPECT_GT(count(a, win::RGB(16, 18, 16)), 0) << "its label in the dark text colour";
    EXPECT_EQ(at(z.left + 1, (z.top + z.bottom) / 2), win::RGB(245, 65, 65)) << "the preview frame";
    EXPECT_EQ(at(z.left + 2, (z.top + z.bottom) / 2), win::RGB(245, 65, 65));
    EXPECT_NE(at(z.left + 3, (z.top + z.bottom) / 2), win::RGB(245, 65, 65)) << "three pixels thick";
    EXPECT_EQ(at(e.left + 6, e.bottom - 4), brandFieldColor) << "any other key";
    EXPECT_GT(count(e, brandTextColor), 0) << "its label";
    const win::RECT client = desktop_->getClientRect(s.hwnd).value();
    EXPECT_EQ(at(client.right / 2, client.bottom - 2), brandBackgroundColor) << "the footer strip";
    quitOnThisThread();
  }
}

// Every cap's label, as the board draws it for this computer's own layout, fits inside its cap
// at the smallest content DPI and at a large one.
TEST_F(KeyboardBoardTest, EveryLabelFitsItsCap) {
  for (const SettingsShot shot : kSmallestAndShrunkContent) {
    SCOPED_TRACE(testing::Message() << shot.contentDPI << " content DPI");
    App& app = startAt(shot.dpi);
    SettingsWindow& s = open(app, kSnapshot);
    click(s, idSettingsTabKeyboard);
    receiveKeyboardDevice(app, s, {"l1", "salon", "windows", nativeKeyboardProfile(*desktop_)}, false);
    resize(s, shot.width, shot.height);
    ASSERT_EQ(s.contentDPI, shot.contentDPI);
    ASSERT_EQ(s.keys.size(), 116u);
    auto& gdi = win::Graphics::of(*desktop_);
    const win::HDC dc = gdi.getDC(s.hwnd).value();
    const keymap::DeviceProfile& profile = s.devices["l1"].Profile;
    {
      CapFonts fonts(gdi, s);
      int windowFont = 0;
      for (int layer = 0; layer < 4; ++layer) {
        for (const SettingsKey& key : s.keys) {
          const std::u16string label = utf16::fromUtf8(
              compactKeyboardLabel("windows", key.usage, keyboardLabel(profile, key.usage, layer)));
          const int size = fitCapLabel(gdi, dc, fonts, label, key.bounds);
          windowFont += size == 14;
          const win::SIZE extent = gdi.getTextExtentPoint32(dc, label).value();
          EXPECT_LE(extent.cx, key.bounds.right - key.bounds.left - 2)
              << key.usage << " " << utf16::toUtf8(label) << " layer " << layer << " at " << size;
          EXPECT_LE(extent.cy, key.bounds.bottom - key.bounds.top) << key.usage << " " << utf16::toUtf8(label);
        }
      }
      EXPECT_GT(windowFont, 300) << "most caps keep the window's font";
    }
    gdi.releaseDC(s.hwnd, dc);
    quitOnThisThread();
  }
}

// A name wider than its cap even in the smallest face, as some systems give keys ("KP_Multiply"),
// shows its start and an ellipsis inside the cap, never cut at both of its ends.
TEST_F(KeyboardBoardTest, ANameTooWideForItsCapEndsInAnEllipsis) {
  for (const SettingsShot shot : kSmallestAndShrunkContent) {
    SCOPED_TRACE(testing::Message() << shot.contentDPI << " content DPI");
    App& app = startAt(shot.dpi);
    SettingsWindow& s = open(app, kSnapshot);
    click(s, idSettingsTabKeyboard);
    keymap::DeviceProfile profile = nativeKeyboardProfile(*desktop_);
    constexpr uint16_t kKeypadStar = 85;
    profile.Layout[kKeypadStar] = keymap::KeyLegend{};
    profile.Layout[kKeypadStar].Label = "Hangul_Hanja_Con";
    receiveKeyboardDevice(app, s, {"l1", "salon", "windows", profile}, false);
    resize(s, shot.width, shot.height);
    pump();
    const win::RECT cap = keyRect(s, kKeypadStar);
    const clipboardformats::Image image = win::Graphics::of(*desktop_).snapshotWindow(s.hwnd).value();
    // The label's pixels: those much lighter than the cap's face, on its middle rows.
    int first = cap.right, last = cap.left - 1;
    for (int y = cap.top + 3; y < cap.bottom - 3; ++y) {
      for (int x = cap.left; x < cap.right; ++x) {
        if (image.pixel(x, y)[1] > win::GetGValue(brandFieldColor) + 60) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    ASSERT_GE(last, first) << "the name shows";
    EXPECT_GT(first, cap.left) << "cut at the cap's left end";
    EXPECT_LT(last, cap.right - 1) << "cut at the cap's right end";
    EXPECT_NEAR(first - cap.left, cap.right - 1 - last, 3) << "centred: " << first << ".." << last;
    quitOnThisThread();
  }
}

// The interface and the real node: the settings page opens this computer's workshop, and a
// character given to a key and validated comes back saved.
TEST_F(UiProgramTest, WithTheRealNodeACharacterValidatedComesBackSaved) {
  install(uinode::testing::nodeInOwnNetwork(temp_.path(), VREL_TEST_NODE));
  win::DesktopOptions screen;
  screen.monitors = {{0, 0, 2560, 1440}};
  useDesktop(screen);
  const win::HWND main = startUi({});
  ASSERT_TRUE(logged(kMsgEngineReady)) << ui_->app()->log.text();
  win::Driver& person = desktop_->driver();
  auto textOfControl = [&](int id) {
    auto control = person.control(main, id);
    return control ? utf16::toUtf8(person.controlState(*control).text) : std::string();
  };
  auto shows = [&](int id, std::string_view wanted) {
    for (int i = 0; i < 20'000; ++i) {
      if (textOfControl(id) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << id << " shows " << textOfControl(id) << ", not " << wanted;
    return false;
  };
  ASSERT_TRUE(person.clickControl(main, idNavInput));
  ASSERT_TRUE(shows(idSettingsMapping, kMsgWorkshopOpen)) << ui_->app()->log.text();
  EXPECT_EQ(textOfControl(idSettingsKeyboardUsed), "Clavier utilisé : bureau");
  // Large enough for the whole tab on the screen.
  ASSERT_TRUE(person.resizeWindow(main, 1400, 1200));
  ASSERT_TRUE(person.clickControl(main, idSettingsTabKeyboard));
  const Result<void> typed = person.typeInto(main, idSettingsTargetText, "@");
  ASSERT_TRUE(typed) << typed.error().text();
  ASSERT_TRUE(person.clickControl(main, idSettingsCharacter));
  ASSERT_TRUE(shows(idSettingsSave, "Valider les claviers"));
  ASSERT_TRUE(person.clickControl(main, idSettingsSave));
  EXPECT_TRUE(shows(idSettingsMapping, "Clavier de bureau enregistré."));
  EXPECT_TRUE(shows(idSettingsSave, "Claviers enregistrés"));
  quit(main);
}

}  // namespace
}  // namespace vrel::ui
