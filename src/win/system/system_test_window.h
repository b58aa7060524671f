// A window of the tests on the system's desktop, and the waits of a test that drives it. Include
// it after every win/ header (it includes the system's headers).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "win/system/system_desktop.h"
#include "win/system/system_test_support.h"

namespace vrel::win {

inline constexpr UINT kAsk = WM_APP + 1;
inline constexpr auto kPatience = std::chrono::seconds(10);

// A top-level window of a class of ours, on the test's thread, with what its procedure saw.
class TestWindow {
 public:
  explicit TestWindow(SystemDesktop& desktop) : desktop_(desktop) {
    instance_ = desktop.getModuleHandle().value();
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.hInstance = instance_;
    wc.lpszClassName = kClass;
    wc.lpfnWndProc = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      messages.push_back(msg);
      if (answer) {
        if (const std::optional<LRESULT> answered = answer(msg, wParam, lParam)) return *answered;
      }
      if (msg == kAsk) return static_cast<LRESULT>(wParam + lParam);
      if (msg == WM_COMMAND) commands.push_back(wParam);
      if (msg == WM_PAINT) {
        PAINTSTRUCT paint;
        paintedDc = desktop_.beginPaint(hwnd, paint);
        painted = paint.rcPaint;
        desktop_.endPaint(hwnd, paint);
        return 0;
      }
      return desktop_.defWindowProc(hwnd, msg, wParam, lParam);
    };
    EXPECT_TRUE(desktop.registerClassEx(wc));
    hwnd_ = desktop.createWindowEx(0, kClass, u"", WS_OVERLAPPEDWINDOW, 40, 50, 400, 300, kNoWindow, instance_).value();
  }
  ~TestWindow() {
    if (desktop_.isWindow(hwnd_)) (void)desktop_.destroyWindow(hwnd_);
    (void)desktop_.unregisterClass(kClass, instance_);
  }
  HWND hwnd() const { return hwnd_; }
  bool saw(UINT msg) const { return std::find(messages.begin(), messages.end(), msg) != messages.end(); }

  std::vector<UINT> messages;
  std::vector<WPARAM> commands;  // of the WM_COMMAND messages
  // The test's own answer to a message, before the window's; none lets the window answer.
  std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> answer;
  HDC paintedDc{};
  RECT painted;

 private:
  static constexpr std::u16string_view kClass = u"VrelSystemWindowTest";
  SystemDesktop& desktop_;
  HINSTANCE instance_{};
  HWND hwnd_{};
};

// Takes the thread's messages until `done` holds; false after kPatience.
inline bool pumpUntil(SystemDesktop& desktop, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (desktop.peekMessage(msg, kNoWindow, 0, 0, PM_REMOVE)) (void)desktop.dispatchMessage(msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The first visible top-level window that `is` accepts, as a person waits for it to appear;
// none after kPatience.
inline HWND waitForWindow(SystemDesktop& desktop, const std::function<bool(HWND)>& is) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    HWND found = kNoWindow;
    (void)desktop.enumWindows([&](HWND hwnd) {
      if (desktop.isWindowVisible(hwnd) && is(hwnd)) found = hwnd;
      return found == kNoWindow;
    });
    if (found != kNoWindow) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return kNoWindow;
}

}  // namespace vrel::win
