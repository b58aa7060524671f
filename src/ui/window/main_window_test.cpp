#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "base/testing_platform.h"
#include "base/utf16.h"
#include "keymap/keymap_json.h"
#include "ui/layout/devices_geometry.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/history/history_popup.h"
#include "ui/window/commands.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/constants.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

using win::ControlState;

class MainWindowTest : public UiProgramTest {
 protected:
  ControlState state(int id) {
    auto control = desktop_->driver().control(main_, id);
    EXPECT_TRUE(control) << id;
    return control ? desktop_->driver().controlState(*control) : ControlState{};
  }
  bool visible(int id) { return state(id).visible; }
  // The control's rectangle in the main window's client area.
  win::RECT place(int id) {
    const win::RECT r = state(id).rect;
    const win::POINT origin = desktop_->clientToScreen(main_, {0, 0}).value_or(win::POINT{});
    return {r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
  }
  void command(int id) { desktop_->sendMessage(main_, win::WM_COMMAND, static_cast<win::WPARAM>(id), 0); }
  // The profile of a "keyboard_layout" line; empty when the line is another command.
  static keymap::DeviceProfile sentProfile(const std::string& line) {
    keymap::DeviceProfile profile;
    auto value = json::parse(line, json::Mode{});
    const json::Value* name = value ? value->find("command") : nullptr;
    const json::Value* sent = value ? value->find("profile") : nullptr;
    EXPECT_TRUE(name && name->asString() && *name->asString() == "keyboard_layout" && sent) << line;
    if (sent) {
      EXPECT_TRUE(keymap::decodeJson(*sent, json::Mode{}, profile)) << line;
    }
    return profile;
  }
  void size(int width, int height) {
    desktop_->sendMessage(main_, win::WM_SIZE, 0, static_cast<win::LPARAM>(width | (height << 16)));
  }
};

TEST_F(MainWindowTest, ControlsAreMadeWithTheirTextsStylesAndFirstChoices) {
  useDesktop({});
  startUi({});
  ASSERT_TRUE(updatesIdle(main_)) << "the automatic check has ended";
  struct Case {
    int id;
    std::u16string className;
    std::string text;
    win::DWORD type;  // the style's low four bits for buttons and labels
    bool visible;
  };
  const std::vector<Case> cases = {
      {idHeaderTitle, u"STATIC", "VREL DARIRO", win::SS_LEFT, true},
      {idHeaderSubtitle, u"STATIC", "OSTRIVANE  •  Mac ↔ Windows ↔ Linux", win::SS_LEFT, true},
      {idHeaderMark, u"STATIC", "", win::SS_OWNERDRAW, true},
      {idStatusLine, u"STATIC", "Démarrage…", win::SS_LEFT, false},
      {idNavDevices, u"BUTTON", "Appareils", win::BS_OWNERDRAW, true},
      {idNavUpdates, u"BUTTON", "Rechercher une mise à jour", win::BS_OWNERDRAW, true},
      {idStart, u"BUTTON", "Démarrer le partage", win::BS_OWNERDRAW, true},
      {idAllowRemote, u"BUTTON", "Autoriser les sessions lancées depuis l’autre ordinateur", win::BS_AUTOCHECKBOX,
       false},
      {idAutoShare, u"BUTTON", "Partager automatiquement au lancement", win::BS_AUTOCHECKBOX, true},
      {idDeviceOptions, u"BUTTON", "▸ Options et profils", win::BS_OWNERDRAW, true},
      {idFiles, u"BUTTON", "Envoyer des fichiers…", win::BS_OWNERDRAW, true},
      {idQuit, u"BUTTON", "Quitter complètement", win::BS_OWNERDRAW, true},
      {idExportLogs, u"BUTTON", "Exporter…", win::BS_OWNERDRAW, false},
      {-3, u"STATIC", "PC local", win::SS_LEFT, false},
      {idAutoShareHelp, u"STATIC",
       "Après un premier démarrage du partage. Pour ouvrir Vrel avec la session : Réglages.", win::SS_LEFT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ControlState s = state(c.id);
    EXPECT_EQ(s.className, c.className);
    EXPECT_EQ(utf16::toUtf8(s.text), c.text);
    EXPECT_EQ(s.style & 0xF, c.type);
    EXPECT_EQ(s.visible, c.visible);
    EXPECT_NE(s.style & win::WS_CHILD, 0u);
  }
  EXPECT_EQ(state(idAllowRemote).checked, win::BST_CHECKED);
  EXPECT_EQ(state(idDirection).items,
            (std::vector<std::u16string>{u"Ce PC contrôle l’autre ordinateur", u"L’autre ordinateur contrôle ce PC"}));
  EXPECT_EQ(state(idDirection).selected, 0);
  const ControlState edge = state(idEdge);
  EXPECT_EQ(edge.items, (std::vector<std::u16string>{u"À droite", u"À gauche", u"En haut", u"En bas"}));
  EXPECT_EQ(edge.selected, 0);
  EXPECT_EQ(edge.style & win::WS_VISIBLE, 0u) << "the edge list is never shown";
  EXPECT_EQ(state(idPeerList).className, u"LISTBOX");
  EXPECT_EQ(state(idScreenLayout).className, u"VrelDariroScreenLayout");
  EXPECT_EQ(state(idConsole).style & win::ES_READONLY, win::ES_READONLY);

  // Every page switch leaves 1003 hidden.
  for (int nav : {idNavDiag, idNavDevices}) {
    ASSERT_TRUE(desktop_->driver().clickControl(main_, nav));
    EXPECT_FALSE(visible(idEdge));
  }
}

TEST_F(MainWindowTest, PagesShowTheirControlsAndTheSettingsPageTalksToTheNode) {
  script("record\n");
  useDesktop({});
  startUi({});
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDiag));
  EXPECT_TRUE(visible(idConsole));
  EXPECT_TRUE(visible(idDiagHeading));
  EXPECT_TRUE(visible(idStatusLine)) << "the status line shows on every page but the devices page";
  EXPECT_FALSE(visible(idPeerList));
  EXPECT_FALSE(visible(idStart));
  EXPECT_TRUE(visible(idQuit));

  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDevices));
  EXPECT_TRUE(visible(idPeerList));
  EXPECT_FALSE(visible(idConsole));
  EXPECT_FALSE(visible(idStatusLine));

  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavInput));
  EXPECT_FALSE(visible(idPeerList));
  EXPECT_FALSE(visible(idConsole));
  win::HWND settings{};
  desktop_->enumChildWindows(main_, [&](win::HWND h) {
    if (desktop_->getClassName(h).value_or(u"") == kSettingsWindowClass) settings = h;
    return settings == win::kNoWindow;
  });
  ASSERT_NE(settings, win::kNoWindow);
  EXPECT_TRUE(desktop_->isWindowVisible(settings));
  EXPECT_EQ(utf16::toUtf8(desktop_->getWindowText(settings)), "Vrel Dariro — Réglages");
  command(idNavInput);  // already there: nothing is sent again
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDevices));
  EXPECT_FALSE(desktop_->isWindowVisible(settings));
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDiag));
  const win::DWORD uiThread = desktop_->getWindowThreadProcessId(main_).threadId;
  desktop_->driver().setKeyboardLayout(uiThread, win::kLayoutFrench);
  ASSERT_TRUE(desktop_->driver().waitIdle(uiThread));
  quit(main_);
  std::vector<std::string> sent = commands();
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sentProfile(sent[0]).Layout.at(20).Normal, "q") << "the settings page sends the layout first";
  // The main window and the settings window each hear of the new input language.
  EXPECT_EQ(sentProfile(sent[6]).Layout.at(20).Normal, "a");
  EXPECT_EQ(sentProfile(sent[7]).Layout.at(20).Normal, "a");
  sent.erase(sent.begin() + 6, sent.begin() + 8);
  sent.erase(sent.begin());
  // Each other page shown ends the settings window's key capture.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"command":"keyboard_open"})", R"({"command":"clipboard_cache_info"})",
                      R"({"capture":false,"command":"keyboard_capture"})", R"({"command":"keyboard_close"})",
                      R"({"capture":false,"command":"keyboard_capture"})",
                      R"({"command":"release_all","peer_id":""})", R"({"command":"shutdown"})"}));
}

TEST_F(MainWindowTest, ASettingsWindowThatCannotBeMadeIsTriedAgainAtTheNextVisit) {
  useDesktop({});
  startUi({});
  desktop_->failCall("CreateWindowExW", win::ERROR_NOT_ENOUGH_MEMORY);
  command(idNavInput);
  EXPECT_TRUE(logged(std::string(kMsgSettingsFailed) + win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text()));
  EXPECT_TRUE(ui_->app()->settings == nullptr);
  command(idNavDevices);
  command(idNavInput);
  win::HWND settings{};
  desktop_->enumChildWindows(main_, [&](win::HWND h) {
    if (desktop_->getClassName(h).value_or(u"") == kSettingsWindowClass) settings = h;
    return settings == win::kNoWindow;
  });
  EXPECT_NE(settings, win::kNoWindow);
}

TEST_F(MainWindowTest, ClosingHidesTheWindowAndTheNodeRunsOn) {
  useDesktop({});
  startUi({});
  ASSERT_TRUE(desktop_->driver().closeWindow(main_));
  EXPECT_TRUE(desktop_->isWindow(main_));
  EXPECT_FALSE(desktop_->isWindowVisible(main_));
  EXPECT_TRUE(logged("[INFO] Fenêtre masquée — Vrel Sync reste disponible dans la zone de notification"));
  EXPECT_TRUE(ui_->app()->node->running());
}

TEST_F(MainWindowTest, ClearingTheHistoryAsksFirst) {
  script("record\n");
  useDesktop({});
  startUi({});
  desktop_->driver().scriptAnswers({win::IDNO, win::IDYES});
  command(historyMenuClear);
  command(historyMenuClear);
  command(historyMenuBase);  // no entry listed: nothing
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text), kMsgClearHistoryQuestion);
  EXPECT_EQ(boxes[0].owner, main_);
  EXPECT_EQ(boxes[0].type, win::MB_YESNO | win::MB_ICONWARNING | win::MB_DEFBUTTON2);
  quit(main_);
  const std::vector<std::string> sent = commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), R"({"command":"clipboard_history_clear"})");
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(MainWindowTest, ExportWritesToTheDesktopAndSaysWhere) {
  const std::string home = temp_.path() + "/home";
  // The system's home folder: on Windows USERPROFILE, where HOME is unset in every session.
  ScopedEnv homeVariable(kWindowsBuild ? "USERPROFILE" : "HOME", home.c_str());
  ScopedEnv noHome("HOME", kWindowsBuild ? nullptr : home.c_str());
  useDesktop({});
  startUi({});
  desktop_->driver().scriptAnswers({win::IDOK, win::IDOK});
  command(idExportLogs);  // no Desktop folder yet
  std::filesystem::create_directories(home + "/Desktop");
  command(idExportLogs);
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(utf16::toUtf8(boxes[0].text).starts_with(kMsgExportFailed)) << utf16::toUtf8(boxes[0].text);
  EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING);
  const std::string said = utf16::toUtf8(boxes[1].text);
  ASSERT_TRUE(said.starts_with(kMsgExported)) << said;
  EXPECT_EQ(boxes[1].type, win::MB_ICONINFORMATION);
  const std::string path = said.substr(std::string(kMsgExported).size());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), home + "/Desktop");
  std::ifstream exported(path);
  std::stringstream content;
  content << exported.rdbuf();
  EXPECT_NE(content.str().find("=== JOURNAL PERSISTANT ===\r\n"), std::string::npos);
  EXPECT_NE(content.str().find(uinode::kMsgStarted), std::string::npos);
  quit(main_);
}

TEST_F(MainWindowTest, LayoutScalesTheDesignToTheContentDpi) {
  win::DesktopOptions screens;
  screens.monitors = {{0, 0, 2560, 1440}};
  screens.dpis = {120};
  useDesktop(screens);
  startUi({});
  struct Case {
    std::string name;
    int width, height;
    int id;
    win::RECT want;
  };
  // 1000 × 700 at 120: logical 800 × 560, margin 14, navigation at 66, page at 112.
  const std::vector<Case> cases = {
      {"navigation", 1000, 700, idNavDevices, {18, 83, 18 + 156, 83 + 40}},
      {"updates right-aligned", 1000, 700, idNavUpdates, {658, 83, 658 + 325, 83 + 40}},
      {"quit", 1000, 700, idQuit, {758, 645, 758 + 225, 645 + 38}},
      {"devices heading hidden when short", 1000, 700, idStart, {18, 140, 18 + 230, 140 + 35}},
      // 320 × 440: content DPI 48, logical 640 × 880, the navigation squeezed, then halved.
      {"half", 320, 440, idNavDevices, {7, 39, 7 + 56, 39 + 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size(c.width, c.height);
    EXPECT_EQ(place(c.id), c.want);
  }
  size(1000, 700);
  EXPECT_FALSE(visible(idDevicesHeading));
  size(1400, 900);
  EXPECT_TRUE(visible(idDevicesHeading));
  const win::RECT before = place(idStart);
  size(0, 0);  // minimised: nothing moves
  EXPECT_EQ(place(idStart), before);
  EXPECT_EQ(ui_->app()->windowWidth, 0);

  // A batch that fails moves the controls one by one.
  desktop_->failCall("DeferWindowPos", win::ERROR_INVALID_HANDLE);
  size(1000, 700);
  EXPECT_EQ(place(idNavDevices), (win::RECT{18, 83, 18 + 156, 83 + 40}));
}

TEST_F(MainWindowTest, TheConsoleShowsItsBarOnlyWhenItsTextOverflows) {
  useDesktop({});
  startUi({});
  command(idNavDiag);
  EXPECT_EQ(state(idConsole).style & win::WS_VSCROLL, 0u);
  std::u16string lines;
  for (int i = 0; i < 200; ++i) lines += u"ligne\r\n";
  const win::HWND console = desktop_->driver().control(main_, idConsole).value();
  ASSERT_TRUE(desktop_->setWindowText(console, lines));
  size(1000, 700);
  EXPECT_NE(state(idConsole).style & win::WS_VSCROLL, 0u);
  command(idClearLogs);
  EXPECT_EQ(state(idConsole).style & win::WS_VSCROLL, 0u);
  EXPECT_EQ(ui_->app()->log.text(), "");
}

TEST(MainWindowGuard, AFailureInAHandlerBecomesACrashReportAndTheWindowGoesOn) {
  TempFolder temp;
  auto desktop = win::Desktop::create();
  ManualClock clock;
  App app(*desktop, clock);
  app.log.setCrashDirectory(temp.path());
  // The console that the log writes to fails inside the close box's handling.
  app.log.setConsole([](std::string_view) { throw std::runtime_error("console gone"); });
  const win::HWND window =
      desktop->createWindowEx(0, u"STATIC", u"", win::WS_VISIBLE, 0, 0, 50, 50, win::kNoWindow, win::HINSTANCE{}).value();
  EXPECT_EQ(mainWindowProc(app, window, win::WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(desktop->isWindowVisible(window));
  std::vector<std::filesystem::path> reports;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) reports.push_back(entry.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].filename().string().ends_with("-windows_ui_callback.txt"));
  const std::string log = app.log.text();
  EXPECT_NE(log.find("[ERROR] Erreur interne de fenêtre récupérée; rapport : " + reports[0].string()), std::string::npos)
      << log;
  EXPECT_EQ(settingsWindowProc(app, window, win::WM_ERASEBKGND, 0, 0), 1);
}

TEST(DevicesGeometry, RowsAndBoxesFollowTheWindowsHeight) {
  const int one[] = {9, 0, 0};
  const DevicesGeometry compact = devicesPageGeometry(1200, 599, one);
  EXPECT_EQ(compact.PageY, 112);
  EXPECT_EQ(compact.RowHeight, 22);
  EXPECT_EQ(compact.Start, (ControlBox{14, 112, 184, 28}));
  EXPECT_EQ(compact.PeerList.Height, 1 * 22 + 4) << "one row at most";
  EXPECT_EQ(compact.Canvas.X, 14);

  const DevicesGeometry tall = devicesPageGeometry(1200, 900, one);
  EXPECT_EQ(tall.PageY, 126);
  EXPECT_EQ(tall.RowHeight, 28);
  EXPECT_EQ(tall.Start, (ControlBox{22, 150, 184, 32}));
  EXPECT_EQ(tall.BodyY, 150 + 28 + 56);
  EXPECT_EQ(tall.PeerList, (ControlBox{22, tall.BodyY + 32, 1156, 5 * 28 + 4}));
  EXPECT_EQ(tall.NearbyList, ControlBox{});
  EXPECT_EQ(tall.Direction, ControlBox{});
  EXPECT_EQ(tall.Group.Y, tall.BodyY + 2 * 28 + 5 * 28 + 16);
  EXPECT_EQ(tall.Canvas, (ControlBox{22, tall.Group.Y + 36, 1156, 900 - tall.Group.Y - 36 - 52}));

  const int withNearby[] = {9, 4, 1};
  const DevicesGeometry unfolded = devicesPageGeometry(1200, 900, withNearby);
  EXPECT_EQ(unfolded.PeerList.Height, 2 * 28 + 4) << "half the rows when the unpaired list shows";
  EXPECT_EQ(unfolded.NearbyList.Height, 2 * 28 + 4);
  EXPECT_EQ(unfolded.Group.Y, unfolded.NearbyList.Y + 2 * 28 + 8);
  EXPECT_EQ(unfolded.Direction.Y, unfolded.Group.Y + 36);
  EXPECT_EQ(unfolded.AllowRemote, (ControlBox{22, unfolded.Group.Y + 3 * 28 + 16, 1156, 22}));
  EXPECT_EQ(unfolded.Canvas.Y, unfolded.Group.Y + 3 * 28 + 42);

  const DevicesGeometry tiny = devicesPageGeometry(200, 100, {});
  EXPECT_EQ(tiny.RowHeight, 20);
  EXPECT_EQ(tiny.Canvas.Height, 1);
}

}  // namespace
}  // namespace vrel::ui
