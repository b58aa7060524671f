// Console control notifications: SetConsoleCtrlHandler. The Linux signals stand for the
// console's events: SIGINT is CTRL_C_EVENT, SIGHUP CTRL_CLOSE_EVENT (the terminal went away)
// and SIGTERM CTRL_SHUTDOWN_EVENT.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

// True when the handler took care of the event. As on Windows, handlers run on a thread of
// their own, the last registered first, until one returns true; when none does the process
// ends as the signal would have ended it.
using ConsoleCtrlHandler = std::function<bool(DWORD ctrlType)>;

// Keeps a handler registered; destruction removes it and waits for a call of it under way, so
// what the handler captured may go right after.
class ConsoleCtrlRegistration {
 public:
  explicit ConsoleCtrlRegistration(uint64_t id) : id_(id) {}
  ConsoleCtrlRegistration(ConsoleCtrlRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ConsoleCtrlRegistration& operator=(ConsoleCtrlRegistration&&) = delete;
  ~ConsoleCtrlRegistration();

 private:
  uint64_t id_;
};

Result<ConsoleCtrlRegistration> setConsoleCtrlHandler(ConsoleCtrlHandler handler);

}  // namespace vrel::win
