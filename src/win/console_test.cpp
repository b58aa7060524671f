#include "win/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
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

}  // namespace
}  // namespace vrel::win
