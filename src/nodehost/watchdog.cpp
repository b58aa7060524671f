#include "nodehost/watchdog.h"

#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "adapter/injection.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/kernel_objects.h"
#include "win/program_desktop.h"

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

std::string heldKeysFileOf(std::span<const std::byte> view) {
  uint32_t length = 0;
  std::memcpy(&length, view.data() + adapter::kHeldKeysRecordBytes, sizeof length);
  if (length > kMaxHeldKeysPathBytes) return {};
  return std::string(reinterpret_cast<const char*>(view.data() + adapter::kHeldKeysRecordBytes + 4), length);
}

}  // namespace

std::string watchdogEventName(int64_t pid, std::string_view randomHex) {
  return fmt::format("{}{}-{}", kWatchdogEventPrefix, pid, randomHex);
}

std::string watchdogKeysName(std::string_view eventName) {
  return std::string(kWatchdogKeysPrefix) + std::string(eventName.substr(kWatchdogEventPrefix.size()));
}

Result<HeldKeysMemory> HeldKeysMemory::make(win::NamedSections& sections, const std::string& name) {
  const win::HANDLE mapping = TRY(sections.createFileMapping(kWatchdogKeysBytes, utf16::fromUtf8(name)));
  auto view = sections.mapViewOfFile(mapping, win::FILE_MAP_WRITE);
  if (!view) {
    (void)sections.closeHandle(mapping);
    return view.error();
  }
  return HeldKeysMemory(sections, mapping, *view);
}

void HeldKeysMemory::keep(adapter::HeldKeys& held, std::string_view heldKeysFile) {
  const uint32_t length = heldKeysFile.size() <= kMaxHeldKeysPathBytes ? static_cast<uint32_t>(heldKeysFile.size()) : 0;
  // An empty view may have no data at all.
  if (length > 0) std::memcpy(view_.data() + adapter::kHeldKeysRecordBytes + 4, heldKeysFile.data(), length);
  std::memcpy(view_.data() + adapter::kHeldKeysRecordBytes, &length, sizeof length);
  held_ = &held;
  held.mirrorTo(view_.first(adapter::kHeldKeysRecordBytes));
}

void HeldKeysMemory::drop() {
  if (held_ != nullptr) held_->mirrorTo({});
  held_ = nullptr;
  (void)sections_->unmapViewOfFile(view_.data());
  (void)sections_->closeHandle(mapping_);
}

Result<StartingWatchdog> StartingWatchdog::launch(const WatchdogStart& options) {
  std::string program = options.program;
  if (program.empty()) program = TRY(executablePath());
  const std::string name = watchdogEventName(currentProcessId(), hex::encode(TRY(systemRandomBytes(kRandomBytes))));
  win::NamedEvents& events = *options.events;
  const win::HANDLE ready = TRY(events.createEvent(false, false, utf16::fromUtf8(name)));
  auto memory = HeldKeysMemory::make(*options.sections, watchdogKeysName(name));
  if (!memory) {
    (void)events.closeHandle(ready);
    return memory.error();
  }
  auto child = Process::start(ProcessOptions{
      .program = std::move(program),
      .args = {"--watchdog-pid", std::to_string(currentProcessId()), "--watchdog-ready-event", name},
      .newSession = true,
  });
  if (!child) {
    memory->drop();
    (void)events.closeHandle(ready);
    return child.error();
  }
  return StartingWatchdog(options, ready, *memory, std::move(*child));
}

StartingWatchdog::StartingWatchdog(StartingWatchdog&& other) noexcept
    : events_(other.events_),
      readyWait_(other.readyWait_),
      event_(other.event_),
      memory_(other.memory_),
      child_(std::exchange(other.child_, std::nullopt)) {}

StartingWatchdog::~StartingWatchdog() {
  if (child_) abandon();
}

void StartingWatchdog::keep(adapter::HeldKeys& held, std::string_view heldKeysFile) {
  memory_.keep(held, heldKeysFile);
}

Result<void> StartingWatchdog::ready() {
  auto waited = events_->waitForSingleObject(event_, toMilliseconds(readyWait_));
  if (waited && *waited == win::WAIT_OBJECT_0) {
    std::exchange(child_, std::nullopt)->release();
    (void)events_->closeHandle(event_);
    return ok();
  }
  abandon();
  if (!waited) return waited.error();
  return Error(std::string(kWatchdogTimedOut));
}

void StartingWatchdog::abandon() {
  stopChild(*child_);
  child_.reset();
  memory_.drop();
  (void)events_->closeHandle(event_);
}

Result<StartingWatchdog> launchWatchdog() {
  return StartingWatchdog::launch(
      WatchdogStart{.program = {}, .events = &win::processNamedEvents(), .sections = &win::processNamedEvents()});
}

Result<void> runWatchdog(uint32_t pid, std::string_view eventName, const ReleaseInput& input,
                         win::NamedEvents& events, win::NamedSections& sections) {
  const auto releaseButtons = [&input] { adapter::EmergencyReleaseAllButtons(input()); };
  const auto failed = [&](Error err) {
    releaseButtons();
    return err;
  };
  if (!eventName.starts_with(kWatchdogEventPrefix) || eventName.size() > kMaxWatchdogEventBytes) {
    return failed(Error(std::string(kInvalidWatchdogEvent)));
  }
  if (pid > static_cast<uint32_t>(INT_MAX)) return failed(Error(fmt::format("watch process {}: no such process", pid)));
  auto watch = ProcessWatch::open(static_cast<pid_t>(pid));
  if (!watch) return failed(watch.error());
  auto mapping = sections.openFileMapping(win::FILE_MAP_READ, utf16::fromUtf8(watchdogKeysName(eventName)));
  if (!mapping) return failed(mapping.error());
  auto view = sections.mapViewOfFile(*mapping, win::FILE_MAP_READ);
  (void)sections.closeHandle(*mapping);
  if (!view) return failed(view.error());
  if (view->size() < kWatchdogKeysBytes) {
    (void)sections.unmapViewOfFile(view->data());
    return failed(Error("watchdog memory too small"));
  }
  auto ready = events.openEvent(win::EVENT_MODIFY_STATE, false, utf16::fromUtf8(eventName));
  if (!ready) {
    (void)sections.unmapViewOfFile(view->data());
    return failed(ready.error());
  }
  if (auto set = events.setEvent(*ready); !set) {
    (void)events.closeHandle(*ready);
    (void)sections.unmapViewOfFile(view->data());
    return failed(set.error());
  }

  waitForEnd(*watch);
  const std::vector<adapter::HeldKey> keys = adapter::readHeldKeys(view->first(adapter::kHeldKeysRecordBytes));
  adapter::releaseHeldKeys(input(), keys, releaseButtons);
  if (const std::string file = heldKeysFileOf(*view); !file.empty()) adapter::forgetReleasedKeys(file, keys);
  std::this_thread::sleep_for(kWatchdogReleasePause);
  (void)sections.unmapViewOfFile(view->data());
  (void)events.closeHandle(*ready);
  return ok();
}

Result<void> runWatchdog(uint32_t pid, std::string_view eventName) {
  return runWatchdog(
      pid, eventName, []() -> win::Input& { return win::processDesktop(); }, win::processNamedEvents(),
      win::processNamedEvents());
}

}  // namespace vrel::nodehost
