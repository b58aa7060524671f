// The keyboard tab's library row: listings, "Charger", the named save and the row's look.
#include <gtest/gtest.h>

#include <time.h>

#include <optional>

#include "base/format.h"
#include "base/testing_env.h"
#include "keymap/keymap_json.h"
#include "ui/settings/keyboard_library.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_page_fixture.h"
#include "ui/settings/settings_viewport.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

// A time zone an hour east of UTC all year, set while no other thread reads the clock.
class LocalZone {
 public:
  LocalZone() : env_(std::in_place, "TZ", "CET-1") { tzset(); }
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<ScopedEnv> env_;
};

TEST(SavedKeyboardLine, NamesTheEntryAndItsLocalTimeWithTwoDigitFields) {
  LocalZone zone;
  auto at = [](const char* text) { return *parseTime(text).value(); };
  struct Case {
    const char* name;
    std::string entry;
    std::optional<WallTime> created;
    std::string line;
  };
  const Case cases[] = {
      {"a named save", "Bureau", at("2026-03-07T13:05:09Z"), "Bureau · 07/03/2026 14:05:09"},
      {"a history snapshot, the day after in local time", "", at("2026-12-31T23:30:00.9Z"),
       "Historique · 01/01/2027 00:30:00"},
      {"a time the node left at zero", "Bureau", std::nullopt, "Bureau"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedKeyboard saved;
    saved.Name = c.entry;
    saved.Created = c.created;
    EXPECT_EQ(savedKeyboardLine(saved), c.line);
  }
}

keymap::DeviceProfile receivedProfile() {
  keymap::DeviceProfile p;
  p.Revision = 7;
  p.Layout[20] = {"A", "a", "A", "æ", "Æ"};
  p.Bindings[4] = {0, "x", "", "", ""};
  return p;
}

// An older save: other legends (a layout since changed) and other bindings.
constexpr char kListing[] =
    R"({"event":"keyboard_library","peer_id":"l1","entries":[)"
    R"({"name":"Bureau","created":"2026-03-07T13:05:09Z","profile":{"revision":2,)"
    R"("layout":{"20":{"label":"Q","normal":"q"}},"bindings":{"5":{"usage":6,"normal":"é"}}}},)"
    R"({"name":"","created":"2026-03-06T08:00:00Z","profile":{"revision":1,"layout":null,"bindings":null}}]})";

class KeyboardLibraryTest : public SettingsPageTest {
 protected:
  // The settings page on its keyboard tab, with this computer's keyboard received and selected.
  SettingsWindow& openKeyboard(App& app) {
    SettingsWindow& s = open(app, R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{}})");
    click(s, idSettingsTabKeyboard);
    s.devices["l1"] = {"l1", "salon", "windows", receivedProfile()};
    s.originals["l1"] = receivedProfile();
    s.order = {"l1"};
    s.selectedID = "l1";
    refreshKeyboardLibrary(app, s);
    return s;
  }
  std::vector<std::u16string> lines(const SettingsWindow& s) { return state(s, idKeyboardLibrary).items; }
  void choose(const SettingsWindow& s, int line) {
    desktop_->sendMessage(control(s, idKeyboardLibrary), win::CB_SETCURSEL, static_cast<win::WPARAM>(line), 0);
  }
};

TEST_F(KeyboardLibraryTest, ListingsFillTheSelectedKeyboardsListAndRefusalsShow) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  EXPECT_EQ(lines(s), std::vector<std::u16string>{u"Aucune sauvegarde de ce clavier"});
  EXPECT_EQ(state(s, idKeyboardLibrary).selected, 0);
  EXPECT_FALSE(state(s, idKeyboardRestore).enabled);
  EXPECT_TRUE(state(s, idKeyboardProfileSave).enabled);

  handleEngineLine(app, kListing);
  const std::vector<std::u16string> listed = lines(s);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].starts_with(u"Bureau · ")) << utf16::toUtf8(listed[0]);
  EXPECT_TRUE(listed[1].starts_with(u"Historique · ")) << utf16::toUtf8(listed[1]);
  EXPECT_TRUE(state(s, idKeyboardRestore).enabled);
  choose(s, 1);

  // Another computer's listing is kept for it; the list still shows the selected keyboard's,
  // with the chosen line.
  handleEngineLine(app, R"({"event":"keyboard_library","peer_id":"r2","entries":[]})");
  EXPECT_EQ(lines(s), listed);
  EXPECT_EQ(state(s, idKeyboardLibrary).selected, 1);
  EXPECT_TRUE(s.keyboardLibrary.contains("r2"));

  // Unreadable listings are ignored; a refusal shows and leaves the list.
  for (const char* bad : {R"({"event":"keyboard_library","peer_id":"l1","entries":"none"})",
                          R"({"event":"keyboard_library","peer_id":"l1"})",
                          R"({"event":"keyboard_library","peer_id":"l1","entries":[{"name":"x","created":"hier"}]})",
                          R"({"event":"keyboard_library","peer_id":"l1","entries":[{"name":3}]})"}) {
    handleEngineLine(app, bad);
    EXPECT_EQ(lines(s), listed) << bad;
  }
  handleEngineLine(app, R"({"event":"keyboard_library","message":"bibliothèque clavier pleine","entries":null})");
  EXPECT_EQ(text(s, idSettingsMapping), "bibliothèque clavier pleine");
  EXPECT_EQ(lines(s), listed);

  // A pending save disables "Charger", whose click then loads nothing.
  s.saving.insert("l1");
  refreshKeyboardLibrary(app, s);
  EXPECT_FALSE(state(s, idKeyboardRestore).enabled);
  click(s, idKeyboardRestore);
  EXPECT_EQ(s.devices["l1"].Profile, receivedProfile());
  EXPECT_FALSE(s.changed.contains("l1"));
  quitOnThisThread();
}

TEST_F(KeyboardLibraryTest, ChargerTakesTheSavedBindingsUnderTodaysRevisionAndLegends) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  handleEngineLine(app, kListing);
  choose(s, 0);
  click(s, idKeyboardRestore);
  const keymap::DeviceProfile& loaded = s.devices["l1"].Profile;
  EXPECT_EQ(loaded.Revision, 7u);
  EXPECT_EQ(loaded.Layout, receivedProfile().Layout);
  ASSERT_EQ(loaded.Bindings.size(), 1u);
  EXPECT_EQ(loaded.Bindings.at(5), (keymap::KeyBinding{6, "é", "", "", ""}));
  EXPECT_TRUE(s.changed.contains("l1"));
  EXPECT_EQ(s.originals["l1"], receivedProfile()) << "the received profile stays apart";
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSavedKeyboardLoaded);
  EXPECT_TRUE(desktop_->driver().shownBoxes().empty()) << "nothing pending, nothing asked";
  quitOnThisThread();
}

TEST_F(KeyboardLibraryTest, ChargerOverPendingEditsAsksAndNoKeepsThem) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  handleEngineLine(app, kListing);
  keymap::DeviceProfile edited = receivedProfile();
  edited.Bindings[20] = {0, "z", "", "", ""};
  s.devices["l1"].Profile = edited;
  s.changed.insert("l1");
  setSettingsFeedback(app, s, "avant");

  desktop_->driver().scriptAnswers({win::IDNO, win::IDYES});
  choose(s, 1);
  click(s, idKeyboardRestore);
  EXPECT_EQ(s.devices["l1"].Profile, edited);
  EXPECT_EQ(text(s, idSettingsMapping), "avant");
  click(s, idKeyboardRestore);
  EXPECT_TRUE(s.devices["l1"].Profile.Bindings.empty()) << "the history snapshot had none";
  EXPECT_EQ(s.devices["l1"].Profile.Revision, 7u);

  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text), kMsgReplaceEdits);
  EXPECT_EQ(boxes[0].caption, u"Charger une sauvegarde");
  EXPECT_EQ(boxes[0].type, win::MB_YESNO | win::MB_ICONWARNING | win::MB_DEFBUTTON2);
  EXPECT_EQ(boxes[0].owner, s.hwnd);
  quitOnThisThread();
}

TEST_F(KeyboardLibraryTest, ChargerLoadsTheEntryPickedEvenWhenANewListingComesDuringTheQuestion) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  handleEngineLine(app, kListing);
  s.changed.insert("l1");
  // While "Remplacer les modifications non validées…" is open, the node lists a new entry
  // first: the index the person picked now names another entry.
  desktop_->driver().onBox([&](const win::ShownBox&) {
    handleEngineLine(app, R"({"event":"keyboard_library","peer_id":"l1","entries":[)"
                          R"({"name":"Nouveau","created":"2026-03-08T10:00:00Z","profile":{"revision":7,)"
                          R"("layout":null,"bindings":{"9":{"usage":10,"normal":"n"}}}},)"
                          R"({"name":"Bureau","created":"2026-03-07T13:05:09Z","profile":{"revision":2,)"
                          R"("layout":null,"bindings":{"5":{"usage":6,"normal":"é"}}}}]})");
  });
  desktop_->driver().scriptAnswers({win::IDYES});
  choose(s, 0);  // "Bureau"
  click(s, idKeyboardRestore);
  desktop_->driver().onBox(nullptr);
  ASSERT_EQ(s.devices["l1"].Profile.Bindings.size(), 1u);
  EXPECT_TRUE(s.devices["l1"].Profile.Bindings.contains(5)) << "Bureau's bindings, not Nouveau's";
  EXPECT_EQ(s.devices["l1"].Profile.Revision, 7u);
  quitOnThisThread();
}

TEST_F(KeyboardLibraryTest, ANamedSaveSendsTheTrimmedNameWithTheWorkingProfile) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  keymap::DeviceProfile edited = receivedProfile();
  edited.Bindings[20] = {0, "z", "", "", ""};
  s.devices["l1"].Profile = edited;
  s.changed.insert("l1");

  for (const char16_t* blank : {u"", u" \t\u00a0"}) {
    (void)desktop_->setWindowText(control(s, idKeyboardProfileName), blank);
    click(s, idKeyboardProfileSave);
    EXPECT_EQ(text(s, idSettingsMapping), kMsgNameMissing);
  }
  (void)desktop_->setWindowText(control(s, idKeyboardProfileName), u"  Mon profil ");
  click(s, idKeyboardProfileSave);
  click(s, idKeyboardProfileSave, win::EN_CHANGE);  // not a click: nothing
  // A refusal keeps the name for another try; the listing of a named save empties the field.
  handleEngineLine(app, R"({"event":"keyboard_library","peer_id":"l1","entries":null,)"
                        R"("message":"ce nom existe déjà ; choisis un nouveau nom"})");
  EXPECT_EQ(text(s, idSettingsMapping), "ce nom existe déjà ; choisis un nouveau nom");
  EXPECT_EQ(text(s, idKeyboardProfileName), "  Mon profil ");
  handleEngineLine(app, R"({"event":"keyboard_library","peer_id":"l1","named":true,"entries":[)"
                        R"({"name":"Mon profil","created":"2026-03-07T13:05:09Z","profile":{"revision":7}}]})");
  EXPECT_EQ(text(s, idKeyboardProfileName), "");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgProfileNamed);
  EXPECT_EQ(lines(s).size(), 1u);

  const std::vector<json::Value> saves = sent("keyboard_library");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(textOf(saves[0], "peer_id"), "l1");
  EXPECT_EQ(textOf(saves[0], "profile_name"), "Mon profil");
  keymap::DeviceProfile carried;
  ASSERT_TRUE(json::decodeValue(*saves[0].find("profile"), json::Mode{}, carried));
  EXPECT_EQ(carried, edited) << "unsaved edits included";
}

TEST_F(KeyboardLibraryTest, NothingHappensWithoutASelectedKeyboardOrWhileTheControlsAreFilled) {
  App& app = startOnThisThread();
  SettingsWindow& s = openKeyboard(app);
  handleEngineLine(app, kListing);
  (void)desktop_->setWindowText(control(s, idKeyboardProfileName), u"Nom");
  s.updating = true;
  click(s, idKeyboardRestore);
  click(s, idKeyboardProfileSave);
  s.updating = false;
  s.selectedID = "inconnu";
  click(s, idKeyboardRestore);
  click(s, idKeyboardProfileSave);
  EXPECT_FALSE(s.changed.contains("l1"));
  EXPECT_TRUE(sent("keyboard_library").empty());
}

// The row as the person sees it on the keyboard tab: its texts, which button works, and every
// line of the list and every button's text inside its control, at the smallest content DPI and
// at a large one.
TEST_F(KeyboardLibraryTest, TheRowShowsWholeAtBothContentDPIs) {
  for (const SettingsShot shot : kSmallestAndShrunkContent) {
    SCOPED_TRACE(testing::Message() << shot.contentDPI << " content DPI");
    App& app = startAt(shot.dpi);
    SettingsWindow& s = openKeyboard(app);
    resize(s, shot.width, shot.height);
    ASSERT_EQ(s.contentDPI, shot.contentDPI);
    handleEngineLine(app, kListing);
    handleEngineLine(app, R"({"event":"keyboard_library","peer_id":"l1","entries":[)"
                          R"({"name":"Clavier du bureau, AZERTY","created":"2026-11-28T22:59:59Z","profile":{}},)"
                          R"({"name":"","created":"2026-12-31T23:59:59Z","profile":{}}]})");
    desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, win::SB_BOTTOM, 0);

    EXPECT_EQ(text(s, idKeyboardRestore), "Charger");
    EXPECT_EQ(text(s, idKeyboardProfileSave), "Sauver le profil nommé");
    EXPECT_TRUE(state(s, idKeyboardRestore).enabled);
    EXPECT_TRUE(state(s, idKeyboardProfileSave).enabled);
    EXPECT_TRUE(state(s, idKeyboardProfileName).enabled);
    const std::vector<std::u16string> listed = lines(s);
    ASSERT_EQ(listed.size(), 2u);

    auto& gdi = win::Graphics::of(*desktop_);
    auto width = [&](win::HWND hwnd, std::u16string_view line) {
      const win::HDC dc = gdi.getDC(hwnd).value();
      gdi.selectObject(dc, win::HGDIOBJ{static_cast<uint64_t>(desktop_->sendMessage(hwnd, win::WM_GETFONT, 0, 0))});
      const int cx = gdi.getTextExtentPoint32(dc, line).value().cx;
      gdi.releaseDC(hwnd, dc);
      return cx;
    };
    std::vector<std::pair<int, win::RECT>> row;
    for (int id : {idKeyboardLibrary, idKeyboardRestore, idKeyboardProfileName, idKeyboardProfileSave}) {
      const win::ControlState c = state(s, id);
      EXPECT_TRUE(c.visible) << id;
      row.emplace_back(id, c.rect);
    }
    // A closed list draws its line left of its arrow, 3 pixels in from its left border.
    const int listRoom = row[0].second.right - row[0].second.left - 6 - 16;
    for (const std::u16string& line : listed) {
      EXPECT_LE(width(control(s, idKeyboardLibrary), line), listRoom) << utf16::toUtf8(line);
    }
    for (int i : {1, 3}) {
      const int room = row[i].second.right - row[i].second.left - 6;
      EXPECT_LE(width(control(s, row[i].first), utf16::fromUtf8(text(s, row[i].first))), room) << row[i].first;
    }
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      EXPECT_LE(row[i].second.right, row[i + 1].second.left) << row[i].first << " reaches into " << row[i + 1].first;
    }
    EXPECT_LE(row[1].second.bottom, state(s, idSettingsMapping).rect.top) << "the row stays above the feedback line";
    quitOnThisThread();
  }
}

}  // namespace
}  // namespace vrel::ui
