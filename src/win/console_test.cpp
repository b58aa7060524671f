#include "win/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "win/constants.h"

namespace vrel::win {
namespace {

TEST(ConsoleCtrl, SignalsAreTheConsoleEventsLastHandlerFirst) {
  std::mutex mu;
  std::vector<std::pair<char, DWORD>> calls;
  auto record = [&](char who, bool handled) {
    return [&, who, handled](DWORD type) {
      std::lock_guard lock(mu);
      calls.emplace_back(who, type);
      return handled;
    };
  };
  auto first = setConsoleCtrlHandler(record('a', true));
  ASSERT_TRUE(first);
  {
    auto second = setConsoleCtrlHandler(record('b', false));
    ASSERT_TRUE(second);
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) ASSERT_EQ(::raise(sig), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      std::lock_guard lock(mu);
      if (calls.size() >= 6) break;
      std::this_thread::yield();
    }
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, (std::vector<std::pair<char, DWORD>>{{'b', CTRL_C_EVENT}, {'a', CTRL_C_EVENT},
                                                        {'b', CTRL_CLOSE_EVENT}, {'a', CTRL_CLOSE_EVENT},
                                                        {'b', CTRL_SHUTDOWN_EVENT}, {'a', CTRL_SHUTDOWN_EVENT}}));
}

TEST(ConsoleCtrl, RemovalWaitsForTheHandlerItInterrupts) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> returned{false};
  auto registration = std::make_optional(*setConsoleCtrlHandler([&](DWORD) {
    entered.set_value();
    released.wait();
    returned = true;
    return true;
  }));
  ASSERT_EQ(::raise(SIGINT), 0);
  entered.get_future().wait();

  auto removed = std::async(std::launch::async, [&] { registration.reset(); });
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  removed.wait();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace vrel::win
