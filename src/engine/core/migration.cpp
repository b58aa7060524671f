#include "engine/core/migration.h"

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "store/state_file.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kBackupInfix = ".previous-host-";

Result<void> writeNewFile(const std::string& path, std::string_view data) {
  auto created = createNewFile(path);
  if (!created) return Error::file("create", path, *created.error().cause());
  UniqueFd fd = std::move(*created);
  auto written = writeAll(fd.get(), path, data);
  if (written) written = flushFile(fd.get(), path);
  if (!written) {
    fd.reset();
    (void)removeFile(path);
    return written.error();
  }
  return closeFile(fd, path);
}

}  // namespace

Result<void> backupMigrationState(const std::string& statePath) {
  auto content = readFileBounded(statePath, store::kMaxStateFileBytes);
  if (!content) {
    if (content.error().is(kNotExist)) return ok();
    return content.error();
  }
  auto suffix = TRY(randomBytes(8));
  return writeNewFile(statePath + std::string(kBackupInfix) + hex::encode(suffix), *content);
}

Result<HostState> loadHostIdentityAndState(identity::Protector& identityProtector,
                                           store::Protector& storeProtector, const HostSettings& settings,
                                           const MachineBindingSource& machineBinding) {
  auto binding = machineBinding();
  if (!binding) return wrap(binding.error(), "identify this computer");

  auto loaded = identity::LoadOrCreateProtectedBound(settings.dataDir, settings.name, settings.platform,
                                                     identityProtector, *binding);
  if (loaded) {
    auto store = TRY(store::Store::OpenProtected(settings.dataDir, storeProtector));
    return HostState{std::move(*loaded), std::move(store), false};
  }
  if (!loaded.error().is(identity::ErrForeignHost)) return loaded.error();

  // Each step needs the one before; what was done stays done when a later one fails, and the
  // next start migrates again since the identity still names the other computer.
  TRY(backupMigrationState(pathText(utf8Path(settings.dataDir) / store::kStateFileName)));
  auto store = TRY(store::Store::OpenProtected(settings.dataDir, storeProtector));
  TRY(store->ClearPairsForNewHost());
  auto identity = TRY(identity::ReplaceForeignHost(settings.dataDir, settings.name, settings.platform,
                                                   &identityProtector, *binding));
  return HostState{std::move(identity), std::move(store), true};
}

}  // namespace vrel::engine
