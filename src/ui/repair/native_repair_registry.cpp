#include "ui/repair/native_repair_registry.h"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "win/errors.h"

namespace vrel::ui {
namespace {

using nativekeys::Backup;
using nativekeys::Snapshot;

// Closes the key on every return.
class OpenedKey {
 public:
  OpenedKey(win::Registry& registry, win::HKEY key) : registry_(registry), key_(key) {}
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  ~OpenedKey() { (void)registry_.regCloseKey(key_); }
  win::HKEY get() const { return key_; }

 private:
  win::Registry& registry_;
  win::HKEY key_;
};

bool notFound(const Error& err) { return win::errorCode(err) == win::ERROR_FILE_NOT_FOUND; }

std::span<const std::byte> asBytes(std::string_view data) {
  return {reinterpret_cast<const std::byte*>(data.data()), data.size()};
}

std::string asString(const std::vector<std::byte>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The value as it is, or none when it does not exist.
Result<std::optional<win::RegistryValue>> queryIfPresent(win::Registry& registry, win::HKEY key,
                                                         std::u16string_view name) {
  auto value = registry.regQueryValueEx(key, name);
  if (value) return std::optional<win::RegistryValue>(std::move(*value));
  if (notFound(value.error())) return std::optional<win::RegistryValue>();
  return value.error();
}

Result<void> deleteIfPresent(win::Registry& registry, win::HKEY key, std::u16string_view name) {
  auto deleted = registry.regDeleteValue(key, name);
  if (!deleted && !notFound(deleted.error())) return deleted.error();
  return ok();
}

Result<void> storeBackup(win::Registry& registry, win::HKEY key, const Backup& backup) {
  auto status = [](const Error& err) { return Error(fmt::format(kErrBackupWriteFormat, win::errorCode(err).value_or(0))); };
  const std::string text = nativekeys::backupJson(backup);
  if (auto set = registry.regSetValueEx(key, kRepairBackupValue, win::REG_BINARY, asBytes(text)); !set) {
    return status(set.error());
  }
  if (auto flushed = registry.regFlushKey(key); !flushed) return status(flushed.error());
  return ok();
}

// Best effort: the caller reports why it stopped, which says more than a failure here would.
void putBackBackup(win::Registry& registry, win::HKEY key, const std::optional<win::RegistryValue>& previous) {
  if (previous) {
    (void)registry.regSetValueEx(key, kRepairBackupValue, previous->type, previous->data);
  } else {
    (void)deleteIfPresent(registry, key, kRepairBackupValue);
  }
  (void)registry.regFlushKey(key);
}

}  // namespace

nativeRepairRegistry systemNativeRepair(win::Registry& registry) {
  return {.registry = &registry, .root = win::HKEY_LOCAL_MACHINE, .mapPath = kScancodeMapPath,
          .backupPath = kRepairBackupPath};
}

Result<Snapshot> nativeRepairRegistry::readMap() const {
  const OpenedKey key(*registry, TRY(registry->regOpenKeyEx(root, mapPath, 0, win::KEY_QUERY_VALUE)));
  const auto value = TRY(queryIfPresent(*registry, key.get(), kScancodeMapValue));
  if (!value) return Snapshot{};
  if (value->type != win::REG_BINARY) return Error(kErrUnexpectedValueType);
  return Snapshot{.Present = true, .Data = asString(value->data)};
}

Result<std::optional<Backup>> nativeRepairRegistry::readBackup() const {
  auto opened = registry->regOpenKeyEx(root, backupPath, 0, win::KEY_QUERY_VALUE | win::KEY_WOW64_64KEY);
  if (!opened) {
    if (notFound(opened.error())) return std::optional<Backup>();
    return opened.error();
  }
  const OpenedKey key(*registry, *opened);
  const auto value = TRY(queryIfPresent(*registry, key.get(), kRepairBackupValue));
  if (!value) return std::optional<Backup>();
  if (value->type != win::REG_BINARY) return Error(kErrUnexpectedValueType);
  if (value->data.size() > kMaxRepairBackupBytes) return Error(kErrBackupTooLarge);
  const Backup backup = TRY(nativekeys::parseBackup(asString(value->data)));
  TRY(backup.Validate());
  return std::optional<Backup>(backup);
}

Result<void> nativeRepairRegistry::writeMap(const Snapshot& snapshot) const {
  const OpenedKey key(*registry, TRY(registry->regOpenKeyEx(root, mapPath, 0, win::KEY_SET_VALUE)));
  if (!snapshot.Present) return deleteIfPresent(*registry, key.get(), kScancodeMapValue);
  return registry->regSetValueEx(key.get(), kScancodeMapValue, win::REG_BINARY, asBytes(snapshot.Data));
}

Result<void> nativeRepairRegistry::apply(std::string_view action, std::string_view expected) const {
  const bool enable = action == kActionEnable;
  if (!enable && action != kActionRestore) return Error(kErrInvalidAction);
  const Snapshot current = TRY(readMap());
  if (current.Fingerprint() != expected) return Error(kErrMapChangedSinceTest);
  const std::optional<Backup> backup = TRY(readBackup());

  Snapshot target;
  if (!enable) {
    if (!backup) return Error(kErrNothingToRestore);
    target = TRY(backup->Restore(current));
  } else {
    // A backup whose Before is still the map is an earlier enable whose map write never happened.
    if (backup && current != backup->Before) return Error(kErrCorrectionExists);
    target = TRY(nativekeys::SwapISO(current));
  }

  const OpenedKey backupKey(*registry, TRY(registry->regCreateKeyEx(root, backupPath, 0,
                                                                   win::KEY_QUERY_VALUE | win::KEY_SET_VALUE |
                                                                       win::KEY_WOW64_64KEY)));
  std::optional<win::RegistryValue> previousBackup;
  if (enable) {
    previousBackup = TRY(queryIfPresent(*registry, backupKey.get(), kRepairBackupValue));
    TRY(storeBackup(*registry, backupKey.get(), Backup{.Before = current, .After = target}));
  }

  // Another tool may have changed the map since it was read; then nothing is changed, and the
  // backup as it was goes back, or it would name a correction that never happened and refuse
  // both the next enable and restore.
  auto again = readMap();
  if (!again || *again != current) {
    if (enable) putBackBackup(*registry, backupKey.get(), previousBackup);
    if (!again) return again.error();
    return Error(kErrChangedDuringConfirmation);
  }

  TRY(writeMap(target));
  if (TRY(readMap()) != target) return Error(kErrVerification);
  if (enable) return ok();
  return registry->regDeleteValue(backupKey.get(), kRepairBackupValue);
}

}  // namespace vrel::ui
