#include "ui/repair/native_repair_mode.h"

#include "base/encoding.h"
#include "base/crypto.h"
#include "ui/repair/native_repair_registry.h"
#include "ui/startup/arguments.h"
#include "ui/window/boxes.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr size_t kFingerprintDigits = 2 * kSha256Bytes;

bool isFingerprint(std::string_view text) {
  if (text.size() != kFingerprintDigits) return false;
  auto decoded = hex::decode(text);
  return decoded && decoded->size() == kSha256Bytes;
}

}  // namespace

Result<void> applyNativeRepair(const NativeRepairSystem& system, std::string_view action, std::string_view expected) {
  const win::HANDLE mutex = TRY(system.mutexes.createMutex(false, kRepairMutexName));
  auto waited = system.mutexes.waitForSingleObject(mutex, system.mutexWaitMs);
  if (!waited || *waited == win::WAIT_TIMEOUT) {
    (void)system.mutexes.closeHandle(mutex);
    if (!waited) return waited.error();
    return Error(kErrRepairRunning);
  }
  Result<void> result = systemNativeRepair(system.registry).apply(action, expected);
  (void)system.mutexes.releaseMutex(mutex);
  (void)system.mutexes.closeHandle(mutex);
  return result;
}

bool handleNativeRepairMode(win::InterfaceDesktop& desktop, const NativeRepairSystem& system,
                            std::span<const std::string> args) {
  if (args.empty() || args.front() != kRepairArgument) return false;
  if (args.size() != 3 || (args[1] != kActionEnable && args[1] != kActionRestore)) {
    fatalBox(desktop, kMsgBadRepairArguments);
    return true;
  }
  if (!isFingerprint(args[2])) {
    fatalBox(desktop, kMsgBadFingerprint);
    return true;
  }
  if (auto applied = applyNativeRepair(system, args[1], args[2]); !applied) {
    fatalBox(desktop, kMsgRepairNotApplied + applied.error().text());
    return true;
  }
  (void)messageBox(desktop, win::kNoWindow, kMsgRepairDone, win::MB_ICONINFORMATION | win::MB_OK, kRepairBoxCaption);
  return true;
}

}  // namespace vrel::ui
