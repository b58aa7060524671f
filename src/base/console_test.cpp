#include "base/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace vrel {
namespace {

// The events this system lets a test raise for itself: Windows sends only Ctrl+C (and Break)
// to a console's processes; POSIX has a signal for each.
#ifdef _WIN32
const std::vector<uint32_t> kRaisable = {kConsoleCtrlC};
// Fails where the process has no console that passes the event on: under Wine without a
// terminal, or started without a console.
bool raiseEvent(uint32_t event) { return ::GenerateConsoleCtrlEvent(event, 0) != 0; }
#else
const std::vector<uint32_t> kRaisable = {kConsoleCtrlC, kConsoleClose, kConsoleShutdown};
bool raiseEvent(uint32_t event) {
  return ::raise(event == kConsoleCtrlC ? SIGINT : event == kConsoleClose ? SIGHUP : SIGTERM) == 0;
}
#endif

TEST(ConsoleCtrl, EventsReachTheLastHandlerFirst) {
  std::mutex mu;
  std::vector<std::pair<char, uint32_t>> calls;
  auto record = [&](char who, bool handled) {
    return [&, who, handled](uint32_t event) {
      std::lock_guard lock(mu);
      calls.emplace_back(who, event);
      return handled;
    };
  };
  auto first = setConsoleCtrlHandler(record('a', true));
  ASSERT_TRUE(first);
  std::vector<std::pair<char, uint32_t>> expected;
  {
    auto second = setConsoleCtrlHandler(record('b', false));
    ASSERT_TRUE(second);
    for (uint32_t event : kRaisable) {
      if (!raiseEvent(event)) GTEST_SKIP() << "no console here passes the event on";
      expected.insert(expected.end(), {{'b', event}, {'a', event}});
      // One at a time: each event is delivered on its own, in no promised order.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < until) {
        std::lock_guard lock(mu);
        if (calls.size() >= expected.size()) break;
        std::this_thread::yield();
      }
    }
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, expected);
}

TEST(ConsoleCtrl, RemovalWaitsForTheHandlerItInterrupts) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> returned{false};
  auto registration = std::make_optional(*setConsoleCtrlHandler([&](uint32_t) {
    entered.set_value();
    released.wait();
    returned = true;
    return true;
  }));
  if (!raiseEvent(kConsoleCtrlC)) GTEST_SKIP() << "no console here passes the event on";
  entered.get_future().wait();

  auto removed = std::async(std::launch::async, [&] { registration.reset(); });
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  removed.wait();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace vrel
