// Popup menus, the open-file dialog, notification-area icons, ShellExecuteW and dropped files,
// as a program uses them and a person answers them.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/shell.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Recorder;
using test_support::UiThread;

class ShellUi : public test_support::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ui_.run([&] { main_ = recordedWindow(u"main", RECT{0, 0, 600, 400}); });
  }
  // The tray menu of the user interface, shown on the user-interface thread.
  void openTrayMenu(UINT flags) {
    ui_.start([this, flags] {
      HMENU menu = d_->createPopupMenu().value();
      ASSERT_TRUE(d_->appendMenu(menu, MF_STRING, 2001, u"Ouvrir Vrel Dariro"));
      ASSERT_TRUE(d_->appendMenu(menu, MF_STRING, 2002, u"Release All"));
      ASSERT_TRUE(d_->appendMenu(menu, MF_SEPARATOR, 0, u""));
      ASSERT_TRUE(d_->appendMenu(menu, MF_STRING | MF_GRAYED, 2003, u"Rechercher une mise à jour…"));
      ASSERT_TRUE(d_->appendMenu(menu, MF_STRING, 2004, u"Quitter complètement"));
      chosen_ = d_->trackPopupMenu(menu, flags, 300, 200, main_).value_or(-1);
      ASSERT_TRUE(d_->destroyMenu(menu));
      done_ = true;
    });
  }
  void waitDone() {
    ASSERT_TRUE(waitFor(done_));
    ASSERT_TRUE(person_.waitIdle(ui_.id()));
  }
  std::vector<uint16_t> commandIds() {
    std::vector<uint16_t> out;
    for (const auto& h : rec_.heard(WM_COMMAND)) out.push_back(LOWORD(h.wParam));
    return out;
  }
  HWND main_{};
  std::atomic<int> chosen_ = -1;
  std::atomic<bool> done_ = false;
};

TEST_F(ShellUi, AMenuChoiceBecomesTheOwnersCommand) {
  openTrayMenu(TPM_RIGHTBUTTON);
  for (int i = 0; i < 5000 && person_.shownBoxes().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ShownBox menu = person_.shownBoxes().at(0);
  EXPECT_EQ(menu.kind, "menu");
  EXPECT_EQ(menu.at, (POINT{300, 200}));
  ASSERT_EQ(menu.items.size(), 5u);
  EXPECT_EQ(menu.items[4], (MenuItem{2004, u"Quitter complètement", MF_STRING}));
  EXPECT_EQ(menu.items[2].flags, MF_SEPARATOR);
  // The loop keeps dispatching while the menu is open.
  ASSERT_TRUE(d_->postMessage(main_, WM_APP + 2, 0, 0));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(rec_.heard(WM_APP + 2).size(), 1u);
  ASSERT_TRUE(person_.chooseMenuItem(2002));
  waitDone();
  EXPECT_EQ(chosen_.load(), 1);
  EXPECT_EQ(commandIds(), (std::vector<uint16_t>{2002}));
}

TEST_F(ShellUi, TheMenuOfAHiddenOwnerIsOpenForThePerson) {
  ui_.run([&] { (void)d_->showWindow(main_, SW_HIDE); });
  openTrayMenu(TPM_RIGHTBUTTON);
  auto menu = person_.waitForBox();
  ASSERT_TRUE(menu) << menu.error().text();
  EXPECT_EQ(menu->kind, "menu");
  EXPECT_EQ(menu->owner, main_);
  ASSERT_TRUE(person_.chooseMenuItem(2001));
  waitDone();
  EXPECT_EQ(commandIds(), (std::vector<uint16_t>{2001}));
}

TEST_F(ShellUi, ADismissedOrGreyedChoiceSendsNothing) {
  struct Case {
    const char* name;
    int choice;
    UINT flags;
    int result;
  };
  for (const Case& c : {Case{"dismissed", 0, TPM_RIGHTBUTTON, 0}, Case{"greyed", 2003, TPM_RIGHTBUTTON, 0},
                        Case{"returned", 2004, TPM_RETURNCMD, 2004}}) {
    SCOPED_TRACE(c.name);
    done_ = false;
    person_.scriptAnswers({c.choice});
    openTrayMenu(c.flags);
    waitDone();
    EXPECT_EQ(chosen_.load(), c.result);
  }
  EXPECT_TRUE(commandIds().empty());
  ui_.run([&] { EXPECT_EQ(errorCode(d_->appendMenu(HMENU{7}, MF_STRING, 1, u"x").error()), ERROR_INVALID_MENU_HANDLE); });
}

TEST_F(ShellUi, TheOpenFileDialogGivesTheChosenPathOrNothing) {
  TempFolder folder;
  const std::string exe = folder.path() + "/jeu.exe";
  ASSERT_TRUE(replaceFile(exe, "MZ"));
  auto open = [&] {
    OPENFILENAMEW dialog;
    dialog.hwndOwner = main_;
    dialog.lpstrFilter = std::u16string(u"Programmes\0*.exe\0", 17);
    dialog.nMaxFile = 32768;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    Result<bool> chosen = false;
    ui_.run([&] { chosen = d_->getOpenFileName(dialog); });
    return std::pair{chosen.value_or(false), dialog.lpstrFile};
  };
  person_.scriptFiles({utf16::fromUtf8(exe), std::nullopt, utf16::fromUtf8(folder.path() + "/absent.exe")});
  EXPECT_EQ(open(), (std::pair{true, utf16::fromUtf8(exe)}));
  EXPECT_EQ(open(), (std::pair{false, std::u16string()}));
  EXPECT_EQ(open(), (std::pair{false, std::u16string()}));  // the file must exist
  EXPECT_EQ(person_.shownBoxes().at(0).kind, "open_file");
  EXPECT_EQ(person_.shownBoxes().at(0).text, std::u16string(u"Programmes\0*.exe\0", 17));
  EXPECT_TRUE(d_->isWindowEnabled(main_));
}

TEST_F(ShellUi, TheTrayIconTakesClicksUntilDeleted) {
  NOTIFYICONDATAW icon;
  icon.hWnd = main_;
  icon.uID = 1;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = WM_APP + 2;
  std::u16string_view tip = u"Vrel Dariro";
  std::copy(tip.begin(), tip.end(), icon.szTip);
  ASSERT_TRUE(d_->shellNotifyIcon(NIM_ADD, icon));
  EXPECT_EQ(errorCode(d_->shellNotifyIcon(NIM_ADD, icon).error()), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(person_.trayIcons().size(), 1u);
  EXPECT_EQ(person_.trayIcons()[0].tip, u"Vrel Dariro");
  ASSERT_TRUE(person_.clickTray(main_, 1, WM_LBUTTONDBLCLK));
  auto heard = rec_.heard(WM_APP + 2);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].wParam, 1u);
  EXPECT_EQ(heard[0].lParam, static_cast<LPARAM>(WM_LBUTTONDBLCLK));
  NOTIFYICONDATAW gone;
  gone.hWnd = main_;
  gone.uID = 1;
  ASSERT_TRUE(d_->shellNotifyIcon(NIM_DELETE, gone));
  EXPECT_EQ(errorCode(d_->shellNotifyIcon(NIM_DELETE, gone).error()), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(person_.clickTray(main_, 1, WM_RBUTTONUP));
  icon.cbSize = 504;
  EXPECT_EQ(errorCode(d_->shellNotifyIcon(NIM_ADD, icon).error()), ERROR_INVALID_PARAMETER);
}

TEST_F(ShellUi, RegisteredWindowMessagesShareTheNamesTable) {
  const UINT taskbar = d_->registerWindowMessage(kTaskbarCreated).value();
  EXPECT_GE(taskbar, kFirstRegisteredFormat);
  EXPECT_LE(taskbar, 0xFFFFu);
  EXPECT_EQ(d_->registerWindowMessage(u"TASKBARcreated").value(), taskbar);
  EXPECT_EQ(d_->registerClipboardFormat(u"taskbarcreated").value(), taskbar);
  EXPECT_NE(d_->registerWindowMessage(u"TaskbarCreated2").value(), taskbar);
  EXPECT_EQ(errorCode(d_->registerWindowMessage(u"").error()), ERROR_INVALID_NAME);
  EXPECT_GE(d_->registerWindowMessage(std::u16string(255, u'm')).value(), kFirstRegisteredFormat);
  EXPECT_EQ(errorCode(d_->registerWindowMessage(std::u16string(256, u'm')).error()), ERROR_INVALID_PARAMETER);
  d_->failCall("RegisterWindowMessageW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(errorCode(d_->registerWindowMessage(kTaskbarCreated).error()), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(d_->registerWindowMessage(kTaskbarCreated).value(), taskbar);
}

TEST_F(ShellUi, TheTaskbarsRestartDropsTheIconsAndTellsEachTopLevelWindow) {
  HWND hidden{};
  ui_.run([&] {
    hidden = d_->createWindowEx(0, u"Recorder", u"hidden", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, kNoWindow, HINSTANCE{})
                 .value();
    ASSERT_TRUE(d_->createWindowEx(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main_, HINSTANCE{}, 7));
    ASSERT_TRUE(d_->createWindowEx(0, u"Recorder", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, HINSTANCE{}));
  });
  for (HWND owner : {main_, hidden}) {
    NOTIFYICONDATAW icon;
    icon.hWnd = owner;
    icon.uID = 1;
    ASSERT_TRUE(d_->shellNotifyIcon(NIM_ADD, icon));
  }
  rec_.clear();
  ASSERT_TRUE(person_.restartTaskbar());
  EXPECT_TRUE(person_.trayIcons().empty());
  std::vector<HWND> told;
  for (const auto& heard : rec_.heard(d_->registerWindowMessage(kTaskbarCreated).value())) told.push_back(heard.hwnd);
  std::ranges::sort(told);
  std::vector<HWND> topLevel{main_, hidden};
  std::ranges::sort(topLevel);
  EXPECT_EQ(told, topLevel) << "not the child nor the message-only window";
}

TEST_F(ShellUi, ShellExecuteIsRecordedWithItsScriptedResult) {
  person_.scriptShellResults({5});  // SE_ERR_ACCESSDENIED: the elevation was refused
  EXPECT_EQ(d_->shellExecute(main_, u"runas", u"C:\\Vrel\\ui.exe", u"--repair-apple-iso enable ab12", u"", 1).value(), 5);
  EXPECT_GT(d_->shellExecute(kNoWindow, u"open", u"C:\\Users\\u\\Diagnostics", u"", u"", 1).value(), 32);
  auto runs = person_.shellRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].verb, u"runas");
  EXPECT_EQ(runs[0].parameters, u"--repair-apple-iso enable ab12");
  EXPECT_EQ(runs[1].file, u"C:\\Users\\u\\Diagnostics");
}

TEST_F(ShellUi, DroppedFilesReachTheWindowThatAcceptsThem) {
  HWND inner{};
  ui_.run([&] {
    inner = d_->createWindowEx(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, 100, 50, 200, 100, main_, HINSTANCE{}, 9).value();
  });
  const std::vector<std::u16string> paths{u"C:\\Users\\u\\a.txt", u"C:\\Users\\u\\photo.png"};
  EXPECT_FALSE(person_.dropFiles(inner, paths, POINT{5, 5}));
  d_->dragAcceptFiles(main_, true);
  ASSERT_TRUE(person_.dropFiles(inner, paths, POINT{5, 5}));
  auto dropped = rec_.heard(WM_DROPFILES);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].hwnd, main_);
  HDROP drop{static_cast<uint64_t>(dropped[0].wParam)};
  ui_.run([&] {
    EXPECT_EQ(d_->dragQueryFile(drop, 0xFFFFFFFF, {}).value(), 2u);
    EXPECT_EQ(d_->dragQueryPoint(drop).value(), (POINT{105, 55}));
    d_->dragFinish(drop);
    EXPECT_FALSE(d_->dragQueryFile(drop, 0, {}));
  });
}

}  // namespace
}  // namespace vrel::win
