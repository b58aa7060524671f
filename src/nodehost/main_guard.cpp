#include "nodehost/main_guard.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "base/crash_facts.h"
#include "base/pipe.h"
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
  if (reportingHere) std::_Exit(kCrashExitCode);
  reportingHere = true;
  if (state().crashing.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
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
  const std::string report = writeNodeCrashReport(
      dataDir, CrashFacts{std::string(kMainComponent), std::string(failure), stack, std::chrono::system_clock::now()});
  writeStandardError(crashNotice(report));
  std::_Exit(kCrashExitCode);
}

}  // namespace vrel::nodehost
