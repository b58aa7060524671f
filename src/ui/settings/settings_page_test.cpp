// The settings window's frame, its general and clipboard tabs and the speed sliders.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/events/event_values.h"
#include "ui/events/node_settings.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_general.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/settings/speed_sliders.h"
#include "ui/startup/start_at_login.h"
#include "ui/settings/settings_page_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

TEST(SettingsViewportTest, ContentDPINeverFallsBelowNinetyPercentRoundedUp) {
  EXPECT_EQ(settingsContentDPI(96, 1000, 798), 96u);
  EXPECT_EQ(settingsContentDPI(96, 900, 798), 87u) << "90 % of 96 rounded up, not 86";
  EXPECT_EQ(settingsContentDPI(96, 950, 798), 91u);
  EXPECT_EQ(settingsContentDPI(144, 3000, 2000), 144u);
  EXPECT_EQ(settingsContentDPI(0, 0, 500), 96u);
}

TEST(SettingsViewportTest, BarsComeFromThreePasses) {
  // General tab at 96 DPI, 500 pixels high: no vertical bar; the keyboard tab needs one.
  EXPECT_FALSE(requiredSettingsScrollbars(1000, 500, 960, 450, 17, 17).vertical);
  EXPECT_TRUE(requiredSettingsScrollbars(1000, 500, 960, 798, 17, 17).vertical);
  EXPECT_FALSE(requiredSettingsScrollbars(1000, 500, 960, 798, 17, 17).horizontal);
  // The vertical bar takes the width's room, which then needs the horizontal bar too.
  const NeededBars both = requiredSettingsScrollbars(970, 790, 960, 798, 17, 17);
  EXPECT_TRUE(both.horizontal);
  EXPECT_TRUE(both.vertical);
  const NeededBars none = requiredSettingsScrollbars(977, 798, 960, 798, 17, 17);
  EXPECT_FALSE(none.horizontal || none.vertical);
}

TEST(SettingsViewportTest, ControlsBelongToTheirTab) {
  EXPECT_EQ(settingsControlGroup(idSettingsLogin), 0);
  EXPECT_EQ(settingsControlGroup(idSettingsMouseSlider), 0);
  EXPECT_EQ(settingsControlGroup(-3040), 1);
  EXPECT_EQ(settingsControlGroup(idSettingsHistoryClear), 1);
  EXPECT_EQ(settingsControlGroup(3007), 2);
  EXPECT_EQ(settingsControlGroup(6210), 3);
  EXPECT_FALSE(settingsControlGroup(idSettingsMapping));
  EXPECT_FALSE(settingsControlGroup(idSettingsTabApps));
  EXPECT_FALSE(settingsControlGroup(idSettingsTitle));
}

TEST(SpeedTextTest, ACommaReadsAsTheDecimalPoint) {
  EXPECT_EQ(readSpeed("1,5"), 1.5);
  EXPECT_EQ(readSpeed("1.5"), 1.5);
  EXPECT_EQ(readSpeed("2"), 2.0);
  EXPECT_FALSE(readSpeed(""));
  EXPECT_FALSE(readSpeed("1,5x"));
  EXPECT_FALSE(readSpeed("inf"));
  EXPECT_FALSE(readSpeed("nan"));
}

constexpr char kSnapshot[] =
    R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{"prevent_mac_sleep":true,)"
    R"("scroll_scale":2.5,"transfer_limit_mib":1192,"crossing_key":""}})";

TEST_F(SettingsPageTest, TheGeneralTabShowsTheSnapshotAndTabsSwitchFromTheTop) {
  App& app = startOnThisThread();
  app.dpi = 96;
  SettingsWindow& s = open(app, kSnapshot);
  resize(s, 1200, 900);
  EXPECT_EQ(s.contentDPI, 96u);
  EXPECT_EQ(s.settingsTab, 0);
  EXPECT_TRUE(state(s, idSettingsLogin).visible);
  EXPECT_TRUE(state(s, idSettingsMouseSlider).visible);
  EXPECT_FALSE(state(s, idSettingsClipboard).visible);
  EXPECT_TRUE(state(s, idSettingsMapping).visible);
  EXPECT_EQ(text(s, idSettingsScroll), "2.50");
  EXPECT_EQ(state(s, idSettingsScrollSlider).position, 250);
  EXPECT_TRUE(state(s, idSettingsSystemSleep).checked);
  EXPECT_FALSE(state(s, idSettingsDisplaySleep).checked);
  EXPECT_EQ(s.crossingKey, "HID:2B");
  EXPECT_EQ(text(s, idSettingsHotkey), "F14");
  // Missing values count as 7 days, no confirmation and a 20 Gio cache; 1192 is the last limit.
  EXPECT_EQ(state(s, idSettingsHistoryDays).selected, 2);
  EXPECT_EQ(state(s, idSettingsConfirmSize).selected, 0);
  EXPECT_EQ(state(s, idSettingsQuota).selected, 2);
  EXPECT_EQ(state(s, idSettingsRate).selected, 8);
  // A value outside the table keeps the selection.
  handleEngineLine(app, R"({"event":"snapshot","config":{"transfer_limit_mib":100}})");
  EXPECT_EQ(state(s, idSettingsRate).selected, 8);

  // Tab bar: four buttons across the content, 32 units high.
  const win::RECT first = state(s, idSettingsTabGeneral).rect;
  EXPECT_EQ(first.bottom - first.top, 32);

  click(s, idSettingsTabClipboard);
  EXPECT_EQ(s.settingsTab, 1);
  EXPECT_FALSE(state(s, idSettingsLogin).visible);
  EXPECT_TRUE(state(s, idSettingsClipboard).visible);
  EXPECT_TRUE(state(s, -3040).visible);
  EXPECT_EQ(text(s, idSettingsMapping), "Les réglages s’appliquent sans interrompre le partage.");
  // Half a notch does nothing; two notches down scroll 120 units (clamped to the content).
  resize(s, 1000, 400);
  desktop_->sendMessage(s.hwnd, win::WM_MOUSEWHEEL, static_cast<win::WPARAM>(static_cast<uint16_t>(-60)) << 16, 0);
  EXPECT_EQ(s.scrollY, 0);
  desktop_->sendMessage(s.hwnd, win::WM_MOUSEWHEEL, static_cast<win::WPARAM>(static_cast<uint16_t>(-240)) << 16, 0);
  EXPECT_EQ(s.scrollY, 120);
  click(s, idSettingsTabGeneral);
  EXPECT_EQ(s.scrollY, 0) << "a tab change starts at the top";
  setConfigs();
}

TEST_F(SettingsPageTest, EachControlSendsItsOneSettingAndSpeedsAreChecked) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  tick(s, idSettingsDisplaySleep, true);
  desktop_->sendMessage(control(s, idSettingsQuota), win::CB_SETCURSEL, 4, 0);
  click(s, idSettingsQuota, win::CBN_SELCHANGE);
  click(s, idSettingsQuota);  // not a selection change: nothing
  (void)desktop_->setWindowText(control(s, idSettingsMouseScale), u"0,4");
  click(s, idSettingsGeneralApply);
  EXPECT_EQ(text(s, idSettingsMapping), "La vitesse souris doit être entre 0,5 et 2.");
  EXPECT_TRUE(s.generalDirty);
  // An edited speed is kept from snapshots until it is applied.
  handleEngineLine(app, kSnapshot);
  EXPECT_EQ(text(s, idSettingsMouseScale), "0,4");
  (void)desktop_->setWindowText(control(s, idSettingsMouseScale), u"1,5");
  EXPECT_EQ(state(s, idSettingsMouseSlider).position, 150);
  click(s, idSettingsGeneralApply);
  EXPECT_FALSE(s.generalDirty);
  // The slider: the field follows while dragged, one command at the release.
  ASSERT_TRUE(desktop_->driver().dragTrackbar(s.hwnd, idSettingsScrollSlider, 500));
  pump();
  EXPECT_EQ(text(s, idSettingsScroll), "5.00");
  // "Démarrer avec la session": the Run value first.
  tick(s, idSettingsLogin, true);

  const std::vector<json::Value> sent = setConfigs();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(flagOf(sent[0], "prevent_display_sleep"), true);
  EXPECT_EQ(numberOf(sent[1], "clipboard_cache_gib"), 100);
  EXPECT_EQ(numberOf(sent[2], "mouse_scale"), 1.5);
  EXPECT_EQ(numberOf(sent[2], "scroll_scale"), 2.5);
  EXPECT_EQ(numberOf(sent[3], "mouse_scale"), 1.5);
  EXPECT_EQ(numberOf(sent[3], "scroll_scale"), 5);
  EXPECT_EQ(flagOf(sent[4], "start_at_login"), true);
  for (const json::Value& command : sent) EXPECT_EQ(command.asObject()->size(), command.find("mouse_scale") ? 3u : 2u);
}

TEST_F(SettingsPageTest, ASliderHeldAtItsEndSendsNothingUntilReleased) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  resize(s, 1200, 900);
  const win::HWND slider = control(s, idSettingsScrollSlider);
  const win::RECT client = desktop_->getClientRect(slider).value();
  // The thumb stands at 250 of 25..500 on a track 13 pixels in from each end.
  const int track = client.right - 26;
  const win::POINT thumb = desktop_->clientToScreen(slider, {13 + (250 - 25) * track / 475, client.bottom / 2}).value();
  win::Driver& person = desktop_->driver();
  ASSERT_TRUE(person.moveTo(thumb.x, thumb.y));
  ASSERT_TRUE(person.button(win::MouseButton::kLeft, true));
  pump();
  ASSERT_TRUE(person.moveTo(thumb.x + track, thumb.y));
  pump();
  EXPECT_EQ(state(s, idSettingsScrollSlider).position, 500);
  EXPECT_EQ(text(s, idSettingsScroll), "5.00");
  EXPECT_TRUE(s.generalDirty);
  EXPECT_TRUE(setConfigs().empty()) << "the thumb is still held";
}

// Every visible control of the tab, scrolled to its top or its bottom, lies apart from the
// others, above the footer of the feedback line and the save button and wholly inside the
// viewport, at the smallest content DPI and at a large one; scrolled to the bottom, the whole tab
// shows.
TEST_F(SettingsPageTest, NoControlOverlapsAnotherOrTheFooter) {
  auto overlap = [](const win::RECT& a, const win::RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (const SettingsShot shot : {SettingsShot{96, 900, 560, 87}, SettingsShot{144, 1800, 1200, 144}}) {
    App& app = startAt(shot.dpi);
    SettingsWindow& s = open(app, kSnapshot);
    resize(s, shot.width, shot.height);
    EXPECT_EQ(s.contentDPI, shot.contentDPI);
    for (int tab : {0, 1, 2, 3}) {
      click(s, idSettingsTabGeneral + tab);
      for (const win::WPARAM position : {win::SB_TOP, win::SB_BOTTOM}) {
        SCOPED_TRACE(testing::Message() << shot.dpi << " DPI, tab " << tab << (position == win::SB_TOP ? ", top" : ", bottom"));
        desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, position, 0);
        // The applications tab has its own status line in place of the feedback line.
        EXPECT_EQ(state(s, idSettingsMapping).visible, tab != 3);
        std::vector<win::RECT> footer;
        if (tab != 3) footer.push_back(state(s, idSettingsMapping).rect);
        if (tab == 2) footer.push_back(state(s, idSettingsSave).rect);
        const win::RECT client = desktop_->getClientRect(s.hwnd).value();
        const int viewportBottom = desktop_->clientToScreen(s.hwnd, {0, client.bottom}).value().y;
        std::vector<std::pair<int, win::RECT>> shown;
        for (const auto& [id, hwnd] : s.controls) {
          if (id == idSettingsMapping || id == idSettingsSave || settingsControlGroup(id) != tab) continue;
          const win::ControlState c = desktop_->driver().controlState(hwnd);
          const bool repairSection = (id >= idSettingsNativeSquare && id <= idSettingsNativeStatus) || id == -3032 || id == -3033;
          if (position == win::SB_BOTTOM && !repairSection) {
            EXPECT_TRUE(c.visible) << id;
          }
          if (c.visible) shown.emplace_back(id, c.rect);
        }
        ASSERT_GT(shown.size(), 10u);
        for (size_t f = 0; f < footer.size(); ++f) {
          for (size_t g = f + 1; g < footer.size(); ++g) EXPECT_FALSE(overlap(footer[f], footer[g]));
        }
        for (size_t i = 0; i < shown.size(); ++i) {
          for (const win::RECT& line : footer) EXPECT_LE(shown[i].second.bottom, line.top) << shown[i].first;
          EXPECT_LE(shown[i].second.bottom, viewportBottom) << shown[i].first << " cut by the viewport's edge";
          for (size_t j = i + 1; j < shown.size(); ++j) {
            // The wheel slider's box reaches 2 units into its label by the layout's table; its
            // thumb and track stay clear of it.
            const bool sliderAndLabel = std::min(shown[i].first, shown[j].first) == -3051 &&
                                        std::max(shown[i].first, shown[j].first) == idSettingsScrollSlider;
            if (!sliderAndLabel) {
              EXPECT_FALSE(overlap(shown[i].second, shown[j].second)) << shown[i].first << " and " << shown[j].first;
            }
          }
        }
      }
    }
    quitOnThisThread();
  }
}

TEST_F(SettingsPageTest, TheTickEndsCapturesAndPreviewsAtTheirDeadlinesAndFollowsHeldModifiers) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  // The window's own 100 ms timer drives the tick.
  auto tickAfter = [&](Duration d) {
    clock_.advance(d);
    pump();
  };
  s.captureMode = "crossing";
  s.captureUntil = clock_.now() + 15s;
  (void)desktop_->setWindowText(control(s, idSettingsCrossingKey), u"Appuie sur une touche…");
  showSettingsPreview(app, s, 20);
  tickAfter(800ms);
  EXPECT_EQ(s.preview, 20);
  tickAfter(100ms);
  EXPECT_EQ(s.preview, 0) << "900 ms after it was shown";
  tickAfter(14100ms);
  EXPECT_EQ(s.captureMode, "crossing") << "15 s are not past yet";
  tickAfter(100ms);
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(text(s, idSettingsMapping), kMsgCaptureEnded);
  EXPECT_EQ(text(s, idSettingsCrossingKey), "Tab");

  // Held modifiers show on the keyboard tab only.
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_RCONTROL, true));
  tickAfter(100ms);
  EXPECT_EQ(s.modifierPreview, (std::array<bool, 8>{})) << "the general tab shows none";
  click(s, idSettingsTabKeyboard);
  tickAfter(100ms);
  EXPECT_EQ(s.modifierPreview, (std::array<bool, 8>{false, false, false, false, true, false, false, false}));
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_RCONTROL, false));
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_LSHIFT, true));
  tickAfter(100ms);
  EXPECT_EQ(s.modifierPreview, (std::array<bool, 8>{false, true, false, false, false, false, false, false}));
  setActivePage(app, kPageDevices);
  tickAfter(100ms);
  EXPECT_EQ(s.modifierPreview, (std::array<bool, 8>{})) << "another page clears them";
  ASSERT_TRUE(desktop_->driver().keyVk(win::VK_LSHIFT, false));

  quitOnThisThread();
  // The deadline, the tab change and the page change each end a capture and tell the node.
  int captureEnds = 0;
  for (const std::string& line : commands())
    captureEnds += line == R"({"capture":false,"command":"keyboard_capture"})";
  EXPECT_EQ(captureEnds, 3);
}

TEST_F(SettingsPageTest, ARunValueThatCannotBeWrittenUnticksTheBoxAndSendsNothing) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  app.registry = nullptr;
  tick(s, idSettingsLogin, true);
  EXPECT_FALSE(state(s, idSettingsLogin).checked);
  EXPECT_TRUE(setConfigs().empty());
}

// Unticked while no node runs: the Run value goes, the node of the next run is told once it is
// ready, and that run's first snapshot, still with the old setting, writes nothing back.
TEST_F(SettingsPageTest, AStartAtLoginChangedWhileTheNodeIsDownReachesTheNextRun) {
  ASSERT_TRUE(setStartAtLogin(registry_, true, options({}).node.executablePath));
  App& app = startOnThisThread("exit 0\n");
  ASSERT_TRUE(pumpUntil([&] { return app.node->restartScheduled(); }));
  setActivePage(app, kPageSettings);
  ASSERT_TRUE(app.settings);
  SettingsWindow& s = *app.settings;
  tick(s, idSettingsLogin, false);
  EXPECT_FALSE(startAtLoginEnabled(registry_));
  EXPECT_EQ(app.node->heldSettings(), 1u);

  script(R"(out {"event":"engine_ready"})"
         "\nout {\"event\":\"snapshot\",\"config\":{\"start_at_login\":true}}\nrecord\n");
  clock_.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(pumpUntil([&] { return app.settingsSnapshot.find("config") != nullptr; }));
  EXPECT_FALSE(startAtLoginEnabled(registry_)) << "the person's choice stands";
  const std::vector<json::Value> sent = setConfigs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(flagOf(sent[0], "start_at_login"), false);
}

// A node that takes nothing: the box goes back, with the Run value, and says why.
TEST_F(SettingsPageTest, AStartAtLoginTheNodeCannotTakeGoesBack) {
  App& app = startOnThisThread("hang\n");
  SettingsWindow& s = open(app, kSnapshot);
  fillNodeQueue(app);
  tick(s, idSettingsLogin, true);
  EXPECT_FALSE(state(s, idSettingsLogin).checked);
  EXPECT_FALSE(startAtLoginEnabled(registry_));
  EXPECT_EQ(text(s, idSettingsMapping), kMsgSettingNotSent);
  EXPECT_EQ(controlState(idStatusLine).text, utf16::fromUtf8(kMsgSettingNotSent));
  quitOnThisThread();
}

TEST_F(SettingsPageTest, ClipboardEventsShowOnThePage) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  handleEngineLine(app, R"({"event":"clipboard_state","ok":true,"enabled":false})");
  EXPECT_EQ(text(s, idSettingsMapping),
            "Presse-papiers désactivé : aucune lecture ni échange. Souris et clavier restent actifs.");
  handleEngineLine(app, R"({"event":"clipboard_state","ok":false,"message":"agent absent"})");
  EXPECT_EQ(text(s, idSettingsMapping), "Presse-papiers : agent absent");
  handleEngineLine(app, R"({"event":"clipboard_cache","bytes_used":1500})");
  EXPECT_EQ(text(s, idSettingsCacheText),
            "Fichiers reçus : 1.5 ko utilisés. Conservation jusqu’à suppression manuelle.");
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
