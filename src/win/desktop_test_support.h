// Helpers of the simulated desktop's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "win/constants.h"
#include "win/desktop.h"

namespace vrel::win::test_support {

inline constexpr ULONG_PTR kMouseTag = 0x5652454C5645534B;     // "VRELVESK"
inline constexpr ULONG_PTR kKeyboardTag = 0x5652454C4B455942;  // "VRELKEYB"

// A thread that sets things up (hooks, windows) and then pumps its queue until WM_QUIT.
class PumpThread {
 public:
  PumpThread(Desktop& d, std::function<void(Desktop&)> setup) : d_(d) {
    std::promise<DWORD> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&d, setup = std::move(setup), &ready] {
      MSG m;
      d.peekMessage(m, kNoWindow, 0, 0, PM_NOREMOVE);
      setup(d);
      ready.set_value(d.getCurrentThreadId());
      while (d.getMessage(m, kNoWindow, 0, 0).value_or(false)) d.dispatchMessage(m);
    });
    id_ = started.get();
  }
  ~PumpThread() {
    (void)d_.postThreadMessage(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DWORD id() const { return id_; }

 private:
  Desktop& d_;
  std::thread thread_;
  DWORD id_ = 0;
};

// Waits up to 5 s for `done`, which another thread makes true.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline INPUT mouse(DWORD flags, int32_t dx, int32_t dy, DWORD data = 0, ULONG_PTR extra = 0) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi = MOUSEINPUT{dx, dy, data, flags, 0, extra};
  return in;
}

inline INPUT keyboard(uint16_t vk, uint16_t scan, DWORD flags, ULONG_PTR extra = 0) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki = KEYBDINPUT{vk, scan, flags, 0, extra};
  return in;
}

}  // namespace vrel::win::test_support
