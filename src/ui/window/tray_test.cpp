#include "ui/window/tray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"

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
