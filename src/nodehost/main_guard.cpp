#include "nodehost/main_guard.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "base/crash_facts.h"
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

void onTerminate() {
  std::exception_ptr failure = std::current_exception();
  crashExit(failure ? failureText(failure) : "terminate called without an active exception");
}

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
  const std::string stack = currentStackTrace();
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
