// Console control notifications, as SetConsoleCtrlHandler gives them on Windows. On POSIX the
// signals stand for the console's events: SIGINT is the Ctrl+C event, SIGHUP the close event
// (the terminal went away) and SIGTERM the shutdown event.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/result.h"

namespace vrel {

// The events, by the numbers Windows gives them.
inline constexpr uint32_t kConsoleCtrlC = 0;
inline constexpr uint32_t kConsoleClose = 2;
inline constexpr uint32_t kConsoleShutdown = 6;

// True when the handler took care of the event. As on Windows, handlers run on a thread other
// than the program's, the last registered first, until one returns true; when none does the
// process ends as the event (or signal) would have ended it.
using ConsoleCtrlHandler = std::function<bool(uint32_t event)>;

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

}  // namespace vrel
