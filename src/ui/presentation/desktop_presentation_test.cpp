#include "ui/presentation/desktop_presentation.h"

#include <gtest/gtest.h>

#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/shell.h"

namespace vrel::ui {
namespace {

TEST(SuppressDesktopSurfaces, NotificationStatesAndTheForegroundWindowDecide) {
  DesktopFacts game;
  game.window = {0, 0, 1920, 1080};
  game.monitor = {0, 0, 1920, 1080};
  game.visible = true;
  auto state = [](int notificationState) {
    DesktopFacts f;
    f.notificationState = notificationState;
    return f;
  };
  struct Case {
    const char* what;
    DesktopFacts facts;
    bool quiet;
  };
  auto with = [](DesktopFacts f, auto change) {
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"a borderless window over its whole monitor", game, true},
      {"a window beyond its monitor", with(game, [](auto& f) { f.window = {-8, -8, 1928, 1088}; }), true},
      {"a maximised window beside the taskbar", with(game, [](auto& f) { f.window = {0, 0, 1920, 1040}; }), false},
      {"a window of another monitor's size elsewhere",
       with(game, [](auto& f) { f.window = {1, 0, 1921, 1080}; }), false},
      {"hidden", with(game, [](auto& f) { f.visible = false; }), false},
      {"minimised", with(game, [](auto& f) { f.minimized = true; }), false},
      {"the desktop or the taskbar", with(game, [](auto& f) { f.shell = true; }), false},
      {"this program's own window", with(game, [](auto& f) { f.ownProcess = true; }), false},
      {"an empty window", with(game, [](auto& f) { f.window = {0, 0, 0, 1080}; }), false},
      {"an unknown monitor", with(game, [](auto& f) { f.monitor = {}; }), false},
      {"accepts notifications", with(game, [](auto& f) { f.notificationState = win::QUNS_ACCEPTS_NOTIFICATIONS; }),
       true},
      {"an application state", with(game, [](auto& f) { f.notificationState = win::QUNS_APP; }), true},
      {"no window but presentation mode", state(win::QUNS_PRESENTATION_MODE), true},
      {"no window but a locked computer", state(win::QUNS_NOT_PRESENT), true},
      {"no window but busy", state(win::QUNS_BUSY), true},
      {"no window but a Direct3D game", state(win::QUNS_RUNNING_D3D_FULL_SCREEN), true},
      {"no window but quiet time", state(win::QUNS_QUIET_TIME), true},
      {"own window in presentation mode",
       with(game, [](auto& f) { f.ownProcess = true, f.notificationState = win::QUNS_PRESENTATION_MODE; }), true},
      {"nothing known", DesktopFacts{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(suppressDesktopSurfaces(c.facts), c.quiet);
  }
}

class DesktopPresentationTest : public UiProgramTest {
 protected:
  // Runs what the interface's thread has been sent, hook callbacks among them.
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  win::HWND foreignWindow(win::RECT rect, std::u16string className = u"GameWindow") {
    return desktop_->driver().createWindow({.className = std::move(className), .title = u"Jeu",
                                            .processId = 4242, .imageName = u"C:\\Games\\jeu.exe", .rect = rect});
  }
  int loggedTimes(std::string_view text) {
    const std::string log = ui_->app()->log.text();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  int postedEvaluations() {
    int count = 0;
    for (const win::PostedMessage& m : desktop_->driver().postedMessages()) count += m.message == wmDesktopPresentation;
    return count;
  }
};

TEST_F(DesktopPresentationTest, AFullScreenWindowQuietsThePopUpsOnceUntilItLeaves) {
  App& app = startOnThisThread();
  pump();
  EXPECT_EQ(app.desktopHooks.size(), 2u);
  EXPECT_EQ(loggedTimes(kMsgPresentationWatchUnavailable), 0);
  EXPECT_FALSE(app.desktopQuiet);
  std::vector<bool> told;
  app.desktopPresentationWatchers.push_back([&told](bool quiet) { told.push_back(quiet); });

  const win::HWND game = foreignWindow({0, 0, 1920, 1080});
  ASSERT_TRUE(desktop_->driver().setForeground(game));
  pump();
  EXPECT_TRUE(app.desktopQuiet);
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_EQ(loggedTimes(std::string("[INFO] ") + kMsgDesktopQuiet), 1);

  // Staying quiet tells nobody and writes nothing more.
  desktop_->sendMessage(main_, win::WM_DISPLAYCHANGE, 32, 0);
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_EQ(loggedTimes(kMsgDesktopQuiet), 1);

  // A window that leaves a strip of its monitor uncovered.
  const win::HWND browser = foreignWindow({0, 0, 1920, 1040}, u"Chrome_WidgetWin_1");
  ASSERT_TRUE(desktop_->driver().setForeground(browser));
  pump();
  EXPECT_FALSE(app.desktopQuiet);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_EQ(loggedTimes(kMsgDesktopQuiet), 1);

  // Windows' own presentation mode, noticed at the next change of the screens.
  desktop_->driver().setNotificationState(win::QUNS_PRESENTATION_MODE);
  desktop_->sendMessage(main_, win::WM_DISPLAYCHANGE, 32, 0);
  EXPECT_TRUE(app.desktopQuiet);
  EXPECT_EQ(loggedTimes(kMsgDesktopQuiet), 2);
  quitOnThisThread();
}

TEST_F(DesktopPresentationTest, OnlyTheForegroundsOwnMovesAskForOneEvaluationAtATime) {
  App& app = startOnThisThread();
  pump();
  const win::HWND game = foreignWindow({0, 0, 800, 600});
  const win::HWND other = foreignWindow({0, 0, 800, 600}, u"Other");
  ASSERT_TRUE(desktop_->driver().setForeground(game));
  pump();
  const int before = postedEvaluations();

  desktopWindowEvent(app, win::EVENT_OBJECT_LOCATIONCHANGE, other, win::OBJID_WINDOW, win::CHILDID_SELF);
  desktopWindowEvent(app, win::EVENT_OBJECT_LOCATIONCHANGE, game, -4, win::CHILDID_SELF);  // its caret
  desktopWindowEvent(app, win::EVENT_OBJECT_LOCATIONCHANGE, game, win::OBJID_WINDOW, 3);
  EXPECT_EQ(postedEvaluations(), before);
  for (int i = 0; i < 5; ++i) {
    desktopWindowEvent(app, win::EVENT_OBJECT_LOCATIONCHANGE, game, win::OBJID_WINDOW, win::CHILDID_SELF);
  }
  EXPECT_EQ(postedEvaluations(), before + 1) << "a burst of moves makes one evaluation";
  pump();
  EXPECT_FALSE(app.desktopRefreshPending);
  desktopWindowEvent(app, win::EVENT_SYSTEM_FOREGROUND, other, win::OBJID_WINDOW, win::CHILDID_SELF);
  EXPECT_EQ(postedEvaluations(), before + 2);
  pump();

  // A failed post leaves the next event free to ask again.
  desktop_->failCall("PostMessageW", win::ERROR_NOT_ENOUGH_QUOTA);
  desktopWindowEvent(app, win::EVENT_SYSTEM_FOREGROUND, game, win::OBJID_WINDOW, win::CHILDID_SELF);
  EXPECT_FALSE(app.desktopRefreshPending);

  const std::vector<win::HWINEVENTHOOK> hooks = app.desktopHooks;
  quitOnThisThread();
  EXPECT_TRUE(app.desktopHooks.empty());
  for (win::HWINEVENTHOOK hook : hooks) EXPECT_FALSE(desktop_->unhookWinEvent(hook)) << "already removed";
  const int after = postedEvaluations();
  desktopWindowEvent(app, win::EVENT_SYSTEM_FOREGROUND, game, win::OBJID_WINDOW, win::CHILDID_SELF);
  EXPECT_EQ(postedEvaluations(), after) << "nothing once the interface has shut down";
}

TEST_F(DesktopPresentationTest, WithoutBothHooksTheWatchIsReportedUnavailable) {
  script("record\n");
  useDesktop({});
  desktop_->failCall("SetWinEventHook", win::ERROR_NOT_ENOUGH_MEMORY);
  ui_ = std::make_unique<WindowsUi>(*desktop_, options({}));
  ASSERT_TRUE(ui_->start(false));
  main_ = ui_->app()->hwnd;
  EXPECT_EQ(ui_->app()->desktopHooks.size(), 1u);
  EXPECT_EQ(loggedTimes(std::string("[WARNING] ") + kMsgPresentationWatchUnavailable), 1);
  quitOnThisThread();
}

TEST_F(DesktopPresentationTest, PassiveWindowsShowAboveOthersWithoutTheFocusUnlessTheDesktopIsQuiet) {
  App& app = startOnThisThread();
  const win::HWND panel =
      desktop_->createWindowEx(win::WS_EX_TOOLWINDOW, u"STATIC", u"", win::WS_POPUP, 10, 10, 200, 80, win::kNoWindow,
                               {}).value();
  EXPECT_FALSE(showPassiveWindow(app, win::kNoWindow));
  const win::HWND game = foreignWindow({0, 0, 1920, 1080});
  ASSERT_TRUE(desktop_->driver().setForeground(game));
  EXPECT_FALSE(showPassiveWindow(app, panel));
  EXPECT_FALSE(desktop_->isWindowVisible(panel));

  desktop_->driver().setMinimized(game, true);
  EXPECT_TRUE(showPassiveWindow(app, panel));
  EXPECT_TRUE(desktop_->isWindowVisible(panel));
  EXPECT_EQ(desktop_->getForegroundWindow(), game) << "the focus stays where it was";
  (void)desktop_->destroyWindow(panel);
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
