#include "nodehost/main_guard.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <cxxabi.h>

#include "nodehost/crash_report.h"

namespace vrel::nodehost {
namespace {

struct GuardState {
  std::mutex mu;
  std::string dataDir;
  std::function<void()> release;
  std::atomic<bool> crashing{false};
};

thread_local bool reportingHere = false;

GuardState& state() {
  static auto* s = new GuardState;  // never destroyed: a crash may come during exit
  return *s;
}

std::string stackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += symbols != nullptr ? symbols[i] : "?";
    text += "\r\n";
  }
  std::free(symbols);  // NOLINT(cppcoreguidelines-no-malloc): backtrace_symbols allocates with malloc
  return text;
}

std::string currentFailure() {
  std::exception_ptr failure = std::current_exception();
  if (!failure) return "terminate called without an active exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? std::string("exception of type ") + type->name() : "unknown exception";
  }
}

void releaseBounded(std::function<void()> release) {
  if (!release) return;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([release = std::move(release), done] {
    try {
      release();
    } catch (...) {  // NOLINT(bugprone-empty-catch): best effort only
    }
    done->set_value();
  }).detach();
  (void)finished.wait_for(kCrashReleaseWait);
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void onTerminate() { crashExit(currentFailure()); }

}  // namespace

void installMainGuard(std::string dataDir) {
  {
    std::lock_guard lock(state().mu);
    state().dataDir = std::move(dataDir);
  }
  std::set_terminate(onTerminate);
}

void setCrashRelease(std::function<void()> release) {
  std::lock_guard lock(state().mu);
  state().release = std::move(release);
}

void crashExit(std::string_view failure) {
  // A failure inside the report itself ends at once; one in another task waits for the first
  // report's exit.
  if (reportingHere) ::_exit(kCrashExitCode);
  reportingHere = true;
  if (state().crashing.exchange(true)) {
    for (;;) ::pause();
  }
  const std::string stack = stackTrace();
  std::string dataDir;
  std::function<void()> release;
  {
    std::lock_guard lock(state().mu);
    dataDir = state().dataDir;
    release = state().release;
  }
  releaseBounded(std::move(release));
  // A user interface that has gone must not turn the exit code into a signal.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string report = writeNodeCrashReport(
      dataDir, CrashFacts{std::string(kMainComponent), std::string(failure), stack, std::chrono::system_clock::now()});
  writeAll(STDERR_FILENO, crashNotice(report));
  ::_exit(kCrashExitCode);
}

}  // namespace vrel::nodehost
