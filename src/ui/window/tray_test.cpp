#include "ui/window/tray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/shell.h"

namespace vrel::ui {
namespace {

class TrayTest : public UiProgramTest {
 protected:
  // The menu the person opened with a right click on the icon.
  win::ShownBox openMenu() {
    EXPECT_TRUE(desktop_->driver().clickTray(main_, 1, win::WM_RBUTTONUP));
    return desktop_->driver().waitForBox().value_or(win::ShownBox{});
  }
  bool shown() { return desktop_->driver().windowState(main_).visible; }
};

TEST_F(TrayTest, TheIconOpensTheWindowAndItsMenuUntilTheWindowIsGone) {
  script("record\n");
  useDesktop({});
  startUi({"--background"}, true);
  const std::vector<win::TrayIcon> icons = desktop_->driver().trayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, main_);
  EXPECT_EQ(icons[0].id, 1u);
  EXPECT_EQ(icons[0].callbackMessage, wmTray);
  EXPECT_NE(icons[0].icon, win::HICON{});
  EXPECT_EQ(utf16::toUtf8(icons[0].tip), kTrayTip);

  EXPECT_FALSE(shown());
  ASSERT_TRUE(desktop_->driver().clickTray(main_, 1, win::WM_LBUTTONUP));
  EXPECT_FALSE(shown()) << "a single click does nothing";
  ASSERT_TRUE(desktop_->driver().clickTray(main_, 1, win::WM_LBUTTONDBLCLK));
  EXPECT_TRUE(shown());
  EXPECT_TRUE(desktop_->driver().windowState(main_).foreground);

  const win::ShownBox menu = openMenu();
  EXPECT_EQ(menu.kind, "menu");
  EXPECT_EQ(menu.owner, main_);
  EXPECT_EQ(menu.type & win::TPM_RIGHTBUTTON, win::TPM_RIGHTBUTTON);
  const std::vector<win::MenuItem> items = {
      {trayShow, utf16::fromUtf8(kTrayOpen), win::MF_STRING},
      {trayRelease, u"Release All", win::MF_STRING},
      {trayUpdate, utf16::fromUtf8(kTrayUpdate), win::MF_STRING},
      {0, u"", win::MF_SEPARATOR},
      {trayQuit, utf16::fromUtf8(kTrayQuit), win::MF_STRING},
  };
  EXPECT_EQ(menu.items, items);
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(0));

  ASSERT_TRUE(desktop_->driver().closeWindow(main_));
  EXPECT_FALSE(shown()) << "the close box hides the window";
  openMenu();
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(trayShow));
  ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  EXPECT_TRUE(shown());
  openMenu();
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(trayRelease));
  openMenu();
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(trayQuit));
  program_.join();
  EXPECT_TRUE(desktop_->driver().trayIcons().empty());

  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& line) {
              return line.starts_with(R"({"command":"release_all")");
            }),
            2)
      << "the menu's release and the one at shutdown";
}

// Explorer ended and started again: its new taskbar has lost every icon, and the interface puts
// the same one back, menu and all.
TEST_F(TrayTest, ANewTaskbarGetsTheSameIconBack) {
  script("record\n");
  useDesktop({});
  startUi({"--background"}, true);
  const std::vector<win::TrayIcon> before = desktop_->driver().trayIcons();
  ASSERT_EQ(before.size(), 1u);
  auto sameIcon = [&] {
    const std::vector<win::TrayIcon> now = desktop_->driver().trayIcons();
    return now.size() == 1 && now[0].hwnd == before[0].hwnd && now[0].id == before[0].id &&
           now[0].callbackMessage == before[0].callbackMessage && now[0].icon == before[0].icon &&
           now[0].tip == before[0].tip;
  };

  // The new shell is not ready at once (adding and changing the icon both fail): the icon stays
  // lost until the next announcement.
  desktop_->failCall("Shell_NotifyIconW", win::ERROR_ACCESS_DENIED, 2);
  ASSERT_TRUE(desktop_->driver().restartTaskbar());
  EXPECT_TRUE(desktop_->driver().trayIcons().empty());
  EXPECT_FALSE(desktop_->driver().clickTray(main_, 1, win::WM_RBUTTONUP));
  ASSERT_TRUE(desktop_->driver().restartTaskbar());
  EXPECT_TRUE(sameIcon());
  EXPECT_EQ(openMenu().items.size(), 5u);
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(trayShow));
  ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  EXPECT_TRUE(shown());

  // Announced while the icon is still there: it stays, once, and goes with the window.
  const win::UINT taskbarCreated = desktop_->registerWindowMessage(win::kTaskbarCreated).value();
  ASSERT_TRUE(desktop_->postMessage(main_, taskbarCreated, 0, 0));
  ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  EXPECT_TRUE(sameIcon());
  openMenu();
  ASSERT_TRUE(desktop_->driver().chooseMenuItem(trayQuit));
  program_.join();
  EXPECT_TRUE(desktop_->driver().trayIcons().empty());
}

TEST_F(TrayTest, WithoutTheIconTheProgramRunsOnAndRemovesNothing) {
  useDesktop({});
  desktop_->failCall("Shell_NotifyIconW", win::ERROR_ACCESS_DENIED);
  ui_ = std::make_unique<WindowsUi>(*desktop_, options({}));
  ASSERT_TRUE(ui_->start(false));
  App& app = *ui_->app();
  main_ = app.hwnd;
  EXPECT_FALSE(app.trayAdded);
  EXPECT_TRUE(desktop_->driver().trayIcons().empty());
  quitOnThisThread();
  EXPECT_FALSE(app.trayAdded);
}

TEST_F(TrayTest, TheHistoryHotkeyAsksForTheHistoryOnlyWhileItIsOnAndNotBeingRecorded) {
  App& app = startOnThisThread();
  auto press = [&] { desktop_->sendMessage(main_, win::WM_HOTKEY, historyHotkeyID, 0); };
  press();  // the history is off
  app.clipboardHistoryEnabled = true;
  press();  // asks
  setActivePage(app, kPageSettings);
  ASSERT_NE(app.settings, nullptr);
  app.settings->captureMode = "history";
  press();  // the settings page records this very hotkey
  app.settings->captureMode = "";
  press();  // asks
  desktop_->sendMessage(main_, win::WM_HOTKEY, 2590, 0);
  quitOnThisThread();
  EXPECT_EQ(std::ranges::count(commands(), std::string(R"({"command":"clipboard_history_list"})")), 2);
}

}  // namespace
}  // namespace vrel::ui
