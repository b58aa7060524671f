// Popup menus and the open-file dialog on the system's own, driven from another thread as a
// person would answer them. Under Wine they need an X display (scripts/test-windows runs them
// under Xvfb).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "win/errors.h"
#include "win/menus.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_test_window.h"

namespace vrel::win {
namespace {

constexpr int kFileNameBox = 1148;  // the explorer-style dialog's file name (cmb13)

// Posts a marker to the window and takes the thread's messages until it comes: what was posted
// before it has been handled.
bool settle(SystemDesktop& desktop, TestWindow& window) {
  const auto seen = std::count(window.messages.begin(), window.messages.end(), kAsk);
  if (!desktop.postMessage(window.hwnd(), kAsk, 0, 0)) return false;
  return pumpUntil(desktop, [&] { return std::count(window.messages.begin(), window.messages.end(), kAsk) > seen; });
}

bool isClass(SystemDesktop& desktop, HWND hwnd, std::u16string_view name) {
  return desktop.getClassName(hwnd).value_or(u"") == name;
}

TEST(SystemMenus, APopupMenuChosenWithTheKeysOrDismissed) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow owner(desktop);
  desktop.showWindow(owner.hwnd(), SW_SHOW);
  (void)desktop.setForegroundWindow(owner.hwnd());
  struct Case {
    const char* name;
    std::vector<UINT> keys;  // pressed in the open menu
    UINT flags;
    int result;
    std::optional<uint16_t> posted;  // the WM_COMMAND the owner gets
  };
  const Case cases[] = {
      {"the first item, its id returned", {VK_DOWN, VK_RETURN}, TPM_RETURNCMD, 1, std::nullopt},
      {"the last item past the separator, posted", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, TPM_RIGHTBUTTON, 1, 2004},
      {"dismissed, asked for the id", {VK_ESCAPE}, TPM_RETURNCMD, 0, std::nullopt},
      {"dismissed, nothing posted", {VK_ESCAPE}, TPM_RIGHTBUTTON, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HMENU menu = desktop.createPopupMenu().value();
    ASSERT_TRUE(desktop.appendMenu(menu, MF_STRING, 1, u"Ouvrir Vrel Dariro"));
    ASSERT_TRUE(desktop.appendMenu(menu, MF_STRING, 2002, u"Release All"));
    ASSERT_TRUE(desktop.appendMenu(menu, MF_SEPARATOR, 0, u""));
    ASSERT_TRUE(desktop.appendMenu(menu, MF_STRING, 2004, u"Quitter complètement"));
    // The person: waits for the menu to show, then presses the keys in it.
    std::jthread person([&] {
      const HWND shown = waitForWindow(desktop, [&](HWND hwnd) { return isClass(desktop, hwnd, u"#32768"); });
      for (UINT vk : c.keys) (void)desktop.postMessage(shown, WM_KEYDOWN, vk, 0);
    });
    const auto result = desktop.trackPopupMenu(menu, c.flags, 120, 140, owner.hwnd());
    person.join();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, c.result);
    owner.commands.clear();
    ASSERT_TRUE(settle(desktop, owner));
    const std::vector<WPARAM> expected = c.posted ? std::vector<WPARAM>{*c.posted} : std::vector<WPARAM>{};
    EXPECT_EQ(owner.commands, expected);
    EXPECT_TRUE(desktop.destroyMenu(menu));
    // A destroyed menu is no menu any more.
    EXPECT_FALSE(desktop.appendMenu(menu, MF_STRING, 9, u"Neuf"));
  }
}

TEST(SystemMenus, TheOpenFileDialogChosenCancelledOrTooSmall) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow owner(desktop);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vrel-open-file-test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "Clé de démarrage.exe";
  std::ofstream(file) << "MZ";
  const std::u8string chosen8 = file.u8string();
  const std::u16string chosen = utf16::fromUtf8(std::string(chosen8.begin(), chosen8.end()));

  struct Case {
    const char* name;
    DWORD size;     // nMaxFile
    bool choose;    // false: cancel
    Result<bool> expected;
  };
  const Case cases[] = {
      {"chosen", 260, true, true},
      {"cancelled", 260, false, false},
      {"a path longer than the buffer", 8, true, systemError(ERROR_INSUFFICIENT_BUFFER)},
  };
  const DWORD thread = desktop.getCurrentThreadId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OPENFILENAMEW dialog;
    dialog.hwndOwner = owner.hwnd();
    dialog.lpstrFilter = std::u16string(u"Programmes\0*.exe\0Tous\0*.*\0", 26);
    dialog.nMaxFile = c.size;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // The person: types the path in the dialog of this thread and presses Open, or cancels.
    std::jthread person([&] {
      const HWND shown = waitForWindow(desktop, [&](HWND hwnd) {
        return isClass(desktop, hwnd, u"#32770") && desktop.getWindowThreadProcessId(hwnd).threadId == thread;
      });
      if (c.choose) (void)desktop.setDlgItemText(shown, kFileNameBox, chosen);
      (void)desktop.postMessage(shown, WM_COMMAND, c.choose ? IDOK : IDCANCEL, 0);
    });
    const Result<bool> answer = desktop.getOpenFileName(dialog);
    person.join();
    if (!c.expected) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(errorCode(answer.error()), errorCode(c.expected.error()));
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, *c.expected);
    if (*answer) {
      EXPECT_EQ(dialog.lpstrFile, chosen);
    }
  }

  // Records the system would refuse are refused before any dialog shows.
  OPENFILENAMEW empty;
  EXPECT_EQ(errorCode(desktop.getOpenFileName(empty).error()), ERROR_INVALID_PARAMETER);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vrel::win
