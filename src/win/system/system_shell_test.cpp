// The shell's calls the interface makes, on the system's own: the notification-area icon, hot
// keys and ShellExecuteW. Under Wine they need an X display (scripts/test-windows runs them under
// Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/utf16.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/shell.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_test_window.h"

namespace vrel::win {
namespace {

void copyText(std::u16string_view text, std::span<char16_t> into) {
  const size_t n = std::min(text.size(), into.size() - 1);
  std::copy_n(text.begin(), n, into.begin());
  into[n] = u'\0';
}

TEST(SystemShell, TheTrayIconAddedChangedAndRemoved) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow window(desktop);
  // The record as the interface fills it.
  NOTIFYICONDATAW icon;
  icon.hWnd = window.hwnd();
  icon.uID = 1;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = WM_APP + 2;
  // IDI_APPLICATION
  icon.hIcon = HICON{reinterpret_cast<uintptr_t>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)))};
  copyText(u"Vrel Dariro", icon.szTip);
  ASSERT_TRUE(desktop.shellNotifyIcon(NIM_ADD, icon));
  copyText(u"Vrel Dariro – partage", icon.szTip);
  EXPECT_TRUE(desktop.shellNotifyIcon(NIM_MODIFY, icon));
  NOTIFYICONDATAW removal;
  removal.hWnd = window.hwnd();
  removal.uID = 1;
  EXPECT_TRUE(desktop.shellNotifyIcon(NIM_DELETE, removal));
  EXPECT_FALSE(desktop.shellNotifyIcon(NIM_DELETE, removal));
}

TEST(SystemShell, TheTaskbarsMessageIsOneRegisteredName) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const UINT message = desktop.registerWindowMessage(kTaskbarCreated).value();
  EXPECT_GE(message, 0xC000u);
  EXPECT_LE(message, 0xFFFFu);
  EXPECT_EQ(desktop.registerWindowMessage(u"TASKBARCREATED").value(), message);
  EXPECT_EQ(desktop.registerClipboardFormat(u"taskbarcreated").value(), message);
  EXPECT_NE(desktop.registerWindowMessage(u"Vrel.SystemTest.Message").value(), message);
  EXPECT_EQ(errorCode(desktop.registerWindowMessage(u"").error()), ERROR_INVALID_NAME);
  EXPECT_EQ(errorCode(desktop.registerWindowMessage(std::u16string(256, u'm')).error()), ERROR_INVALID_PARAMETER);
}

TEST(SystemShell, AHotKeyPressedReachesItsWindow) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow window(desktop);
  constexpr int kId = 2580;
  constexpr UINT kKey = 0x7C;  // VK_F13, which nothing on the test desktop acts on
  ASSERT_TRUE(desktop.registerHotKey(window.hwnd(), kId, MOD_CONTROL | MOD_ALT, kKey));
  EXPECT_EQ(errorCode(desktop.registerHotKey(window.hwnd(), kId + 1, MOD_CONTROL | MOD_ALT, kKey).error()),
            ERROR_HOTKEY_ALREADY_REGISTERED);
  auto key = [](UINT vk, bool up) {
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<uint16_t>(vk);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  const INPUT presses[] = {key(VK_CONTROL, false), key(VK_MENU, false), key(kKey, false),
                           key(kKey, true),        key(VK_MENU, true),  key(VK_CONTROL, true)};
  ASSERT_EQ(desktop.sendInput(presses, kInputSize).value(), 6u);
  EXPECT_TRUE(pumpUntil(desktop, [&] { return window.saw(WM_HOTKEY); }));
  EXPECT_TRUE(desktop.unregisterHotKey(window.hwnd(), kId));
  EXPECT_EQ(errorCode(desktop.unregisterHotKey(window.hwnd(), kId).error()), ERROR_HOTKEY_NOT_REGISTERED);
}

TEST(SystemShell, ShellExecuteOpensAndRunsElevated) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vrel-shell-execute-test";
  // The started shells may still hold the folder as their current one: removed when they let it.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  const std::u8string folder8 = folder.u8string();
  const std::u16string where = utf16::fromUtf8(std::string(folder8.begin(), folder8.end()));
  for (const std::u16string verb : {u"open", u"runas"}) {
    SCOPED_TRACE(utf16::toUtf8(verb));
    const std::u16string marker = verb + u".txt";
    const auto result = desktop.shellExecute(kNoWindow, verb, u"cmd.exe", u"/c echo fait> " + marker, where, SW_HIDE);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_GT(*result, 32);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(folder / std::filesystem::path(std::u16string_view(marker))) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(folder / std::filesystem::path(std::u16string_view(marker))));
  }
  // A file that does not exist: the call's own code, as the interface hands it on.
  EXPECT_EQ(desktop.shellExecute(kNoWindow, u"open", where + u"\\absent.exe", u"", u"", SW_HIDE).value(), 2);
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace vrel::win
