#include "engine/core/migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/fd.h"
#include "base/files.h"
#include "store/state_file.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kBackupInfix = ".previous-host-";

Result<void> writeNewFile(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return Error::file("create", path, systemError(errno));
  auto fail = [&](const char* op, int errnum) {
    fd.reset();
    ::unlink(path.c_str());
    return Error::file(op, path, systemError(errnum));
  };
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  if (::close(fd.release()) != 0) return Error::file("close", path, systemError(errno));
  return ok();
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
  TRY(backupMigrationState((std::filesystem::path(settings.dataDir) / store::kStateFileName).string()));
  auto store = TRY(store::Store::OpenProtected(settings.dataDir, storeProtector));
  TRY(store->ClearPairsForNewHost());
  auto identity = TRY(identity::ReplaceForeignHost(settings.dataDir, settings.name, settings.platform,
                                                   &identityProtector, *binding));
  return HostState{std::move(identity), std::move(store), true};
}

}  // namespace vrel::engine
