#include "nodehost/watchdog.h"

#include <climits>
#include <thread>

#include <fmt/format.h>

#include "adapter/injection.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/kernel_objects.h"

namespace vrel::nodehost {
namespace {

constexpr size_t kRandomBytes = 16;
// A failed wait is retried after this pause: only the end of the watched process ends the child.
constexpr Duration kWaitRetryPause = 100ms;

win::DWORD toMilliseconds(Duration d) {
  return static_cast<win::DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The child that never became ready does not outlive the node's start-up.
void stopChild(Process& child) {
  (void)child.kill();
  (void)child.wait();
}

void waitForEnd(const ProcessWatch& watch) {
  const Context background = Context::background();
  while (!watch.wait(background)) std::this_thread::sleep_for(kWaitRetryPause);
}

}  // namespace

std::string watchdogEventName(int64_t pid, std::string_view randomHex) {
  return fmt::format("{}{}-{}", kWatchdogEventPrefix, pid, randomHex);
}

Result<void> startWatchdog(const WatchdogStart& options) {
  std::string program = options.program;
  if (program.empty()) program = TRY(executablePath());
  const std::string name = watchdogEventName(currentProcessId(), hex::encode(TRY(randomBytes(kRandomBytes))));
  win::NamedEvents& events = *options.events;
  const win::HANDLE ready = TRY(events.createEvent(false, false, utf16::fromUtf8(name)));

  auto child = Process::start(ProcessOptions{
      .program = std::move(program),
      .args = {"--watchdog-pid", std::to_string(currentProcessId()), "--watchdog-ready-event", name},
      .newSession = true,
  });
  if (!child) {
    (void)events.closeHandle(ready);
    return child.error();
  }
  auto waited = events.waitForSingleObject(ready, toMilliseconds(options.readyWait));
  if (waited && *waited == win::WAIT_OBJECT_0) {
    child->release();
    (void)events.closeHandle(ready);
    return ok();
  }
  stopChild(*child);
  (void)events.closeHandle(ready);
  if (!waited) return waited.error();
  return Error(std::string(kWatchdogTimedOut));
}

Result<void> startWatchdog() {
  return startWatchdog(WatchdogStart{.program = {}, .events = &win::processNamedEvents()});
}

Result<void> runWatchdog(uint32_t pid, std::string_view eventName, win::Input& input, win::NamedEvents& events) {
  const auto failed = [&input](Error err) {
    adapter::EmergencyReleaseAllButtons(input);
    return err;
  };
  if (!eventName.starts_with(kWatchdogEventPrefix) || eventName.size() > kMaxWatchdogEventBytes) {
    return failed(Error(std::string(kInvalidWatchdogEvent)));
  }
  if (pid > static_cast<uint32_t>(INT_MAX)) return failed(Error(fmt::format("watch process {}: no such process", pid)));
  auto watch = ProcessWatch::open(static_cast<pid_t>(pid));
  if (!watch) return failed(watch.error());
  auto ready = events.openEvent(win::EVENT_MODIFY_STATE, false, utf16::fromUtf8(eventName));
  if (!ready) return failed(ready.error());
  if (auto set = events.setEvent(*ready); !set) {
    (void)events.closeHandle(*ready);
    return failed(set.error());
  }

  waitForEnd(*watch);
  adapter::EmergencyReleaseAllButtons(input);
  std::this_thread::sleep_for(kWatchdogReleasePause);
  (void)events.closeHandle(*ready);
  return ok();
}

Result<void> runWatchdog(uint32_t pid, std::string_view eventName) {
  return runWatchdog(pid, eventName, win::Desktop::processDefault(), win::processNamedEvents());
}

}  // namespace vrel::nodehost
