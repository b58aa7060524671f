// Helpers of the window tests: a user-interface thread that pumps as a program's main thread
// does, and a parent window that records what its children tell it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "win/desktop.h"
#include "win/driver.h"
#include "win/window_constants.h"

namespace vrel::win::test_support {

// One message a window procedure took, with what its parameters pointed at.
struct Heard {
  HWND hwnd{};
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DRAWITEMSTRUCT drawItem;  // WM_DRAWITEM
};

// Records every message of windows of the class "Recorder" (registered on first use);
// WM_COMMAND, WM_DRAWITEM and the like of their children land here.
class Recorder {
 public:
  explicit Recorder(Desktop& d) : d_(d) {}
  void registerClass() {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = u"Recorder";
    wc.lpfnWndProc = [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      Heard heard{h, m, w, l, {}};
      if (m == WM_DRAWITEM) heard.drawItem = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;
      {
        std::lock_guard lock(mu_);
        heard_.push_back(heard);
        answer = answer_;
      }
      if (answer) {
        if (auto given = answer(h, m, w, l)) return *given;
      }
      return d_.defWindowProc(h, m, w, l);
    };
    ASSERT_TRUE(d_.registerClassEx(wc));
  }
  // What the recorder answers instead of the default procedure's; nullopt leaves it at that.
  void answer(std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> fn) {
    std::lock_guard lock(mu_);
    answer_ = std::move(fn);
  }
  std::vector<Heard> heard(UINT message) {
    std::lock_guard lock(mu_);
    std::vector<Heard> out;
    for (const Heard& h : heard_) {
      if (h.message == message) out.push_back(h);
    }
    return out;
  }
  std::vector<UINT> messages(HWND hwnd) {
    std::lock_guard lock(mu_);
    std::vector<UINT> out;
    for (const Heard& h : heard_) {
      if (h.hwnd == hwnd) out.push_back(h.message);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mu_);
    heard_.clear();
  }

 private:
  Desktop& d_;
  std::mutex mu_;
  std::vector<Heard> heard_;
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer_;
};

// A program's main thread: runs work handed to it and pumps its queue with TranslateMessage
// and DispatchMessageW until it ends.
class UiThread {
 public:
  explicit UiThread(Desktop& d) : d_(d) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      MSG m;
      d_.peekMessage(m, kNoWindow, 0, 0, PM_NOREMOVE);
      id_ = d_.getCurrentThreadId();
      ready.set_value();
      while (d_.getMessage(m, kNoWindow, 0, 0).value_or(false)) {
        if (m.hwnd == kNoWindow && m.message == kRun) {
          (*reinterpret_cast<std::function<void()>*>(m.lParam))();
          std::lock_guard lock(mu_);
          ++ran_;
          cv_.notify_all();
          continue;
        }
        d_.translateMessage(m);
        d_.dispatchMessage(m);
      }
    });
    started.wait();
  }
  ~UiThread() {
    (void)d_.postThreadMessage(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // Runs `fn` on the thread and waits for it.
  void run(std::function<void()> fn) {
    uint64_t before;
    {
      std::lock_guard lock(mu_);
      before = ran_;
    }
    ASSERT_TRUE(d_.postThreadMessage(id_, kRun, 0, reinterpret_cast<LPARAM>(&fn)));
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ran_ > before; });
  }
  // Starts `fn` on the thread without waiting (a modal loop, say).
  void start(std::function<void()> fn) {
    std::function<void()>* kept;
    {
      std::lock_guard lock(mu_);
      kept = &started_.emplace_back(std::move(fn));  // alive until the thread ends
    }
    ASSERT_TRUE(d_.postThreadMessage(id_, kRun, 0, reinterpret_cast<LPARAM>(kept)));
  }
  DWORD id() const { return id_; }

 private:
  static constexpr UINT kRun = WM_APP + 0x3F0;
  Desktop& d_;
  std::thread thread_;
  DWORD id_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t ran_ = 0;
  std::list<std::function<void()>> started_;
};

// A desktop with a program's main thread pumping on it, the recording window class registered
// there, and the person at the computer.
class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.run([&] { rec_.registerClass(); });
  }
  // A visible top-level window of the recording class, made on the calling thread.
  HWND recordedWindow(std::u16string_view title, RECT r) {
    return d_->createWindowEx(0, u"Recorder", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, kNoWindow, HINSTANCE{})
        .value();
  }
  // Waits up to 5 s for a task started on the main thread to set its flag.
  static bool waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
  }
  std::shared_ptr<Desktop> d_ = Desktop::create();
  Recorder rec_{*d_};
  UiThread ui_{*d_};
  Driver& person_ = d_->driver();
};

}  // namespace vrel::win::test_support
