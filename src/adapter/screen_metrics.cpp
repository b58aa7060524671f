#include "adapter/screen_metrics.h"

#include <fmt/core.h>

#include "adapter/injection.h"
#include "win/window_constants.h"

namespace vrel::adapter {

std::unique_ptr<ScreenMetrics> ScreenMetrics::start(const Platform& platform, std::optional<Error>& notWatching) {
  std::unique_ptr<ScreenMetrics> metrics(new ScreenMetrics(platform));
  Readiness ready(1);
  metrics->worker_ = std::thread([m = metrics.get(), &ready] { m->run(ready); });
  auto report = ready.receive(Context::background());
  if (!report || *report) {
    metrics->worker_.join();
    notWatching = report ? **report : report.error();
    return metrics;
  }
  metrics->watching_ = true;
  return metrics;
}

ScreenMetrics::~ScreenMetrics() {
  if (!worker_.joinable()) return;
  // The thread is ready, so its queue exists: the quit cannot be lost.
  (void)platform_.messages.postThreadMessage(thread_, win::WM_QUIT, 0, 0);
  worker_.join();
}

Screen ScreenMetrics::current() {
  if (!watching_) return windowsScreen(platform_.input);
  const uint64_t seen = changes_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(mu_);
    if (kept_ && keptAt_ == seen) return *kept_;
  }
  return fresh();
}

Screen ScreenMetrics::fresh() {
  // Counted before the read: a change heard during it makes the next reader read again.
  const uint64_t seen = changes_.load(std::memory_order_acquire);
  const Screen screen = windowsScreen(platform_.input);
  // A failed read (no area) is not kept, so the next move asks again.
  if (!watching_ || screen.Width <= 0 || screen.Height <= 0) return screen;
  std::lock_guard lock(mu_);
  // A slower reader that counted fewer changes must not put an older screen back.
  if (!kept_ || seen >= keptAt_) {
    kept_ = screen;
    keptAt_ = seen;
  }
  return screen;
}

void ScreenMetrics::run(Readiness& ready) {
  if (auto listening = listen(); !listening) {
    (void)ready.trySend(listening.error());
    return;
  }
  (void)ready.trySend(std::nullopt);
  win::MSG msg;
  for (;;) {
    auto got = platform_.messages.getMessage(msg, win::kNoWindow, 0, 0);
    if (!got || !*got) break;
    platform_.messages.dispatchMessage(msg);
  }
  stopListening();
}

Result<void> ScreenMetrics::listen() {
  auto instance = platform_.messages.getModuleHandle();
  if (!instance || *instance == win::HINSTANCE{}) {
    return wrap(instance ? Error("module handle is zero") : instance.error(), "GetModuleHandleW failed");
  }
  win::MSG msg;
  platform_.messages.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_NOREMOVE);  // makes the queue
  const win::DWORD thread = platform_.messages.getCurrentThreadId();
  const std::string name = fmt::format("VrelSyncDisplayWatch-{}", thread);
  std::u16string className(name.begin(), name.end());  // ASCII only
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [this](win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message == win::WM_DISPLAYCHANGE) changes_.fetch_add(1, std::memory_order_release);
    return platform_.rawInput.defWindowProc(hwnd, message, wParam, lParam);
  };
  wc.hInstance = *instance;
  wc.lpszClassName = className;
  if (auto registered = platform_.rawInput.registerClassEx(wc); !registered) {
    return wrap(registered.error(), "RegisterClassExW for display changes failed");
  }
  // Top-level, since a message-only window hears no broadcast; never shown.
  auto window = platform_.rawInput.createWindowEx(0, className, u"", win::WS_POPUP, 0, 0, 0, 0, win::kNoWindow,
                                                  *instance);
  if (!window) {
    (void)platform_.rawInput.unregisterClass(className, *instance);
    return wrap(window.error(), "CreateWindowExW for display changes failed");
  }
  window_ = *window;
  className_ = std::move(className);
  instance_ = *instance;
  thread_ = thread;
  return ok();
}

void ScreenMetrics::stopListening() {
  (void)platform_.rawInput.destroyWindow(window_);
  (void)platform_.rawInput.unregisterClass(className_, instance_);
}

}  // namespace vrel::adapter
