// Start-up of a data folder that may have been copied from another computer: the identity
// records the machine it was made for; on another machine the state is backed up, the pairs
// and the sharing plan are forgotten, the settings kept and a new identity made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "identity/identity.h"
#include "store/store.h"

namespace vrel::engine {

// What start-up takes from the node's settings.
struct HostSettings {
  std::string dataDir;
  std::string name;
  std::string platform;
};

struct HostState {
  identity::Identity identity;
  std::unique_ptr<store::Store> store;
  bool migrated = false;  // the folder came from another computer
};

using MachineBindingSource = std::function<Result<std::string>()>;

// Both protectors are the vault; `machineBinding` names this computer.
Result<HostState> loadHostIdentityAndState(identity::Protector& identityProtector,
                                           store::Protector& storeProtector, const HostSettings& settings,
                                           const MachineBindingSource& machineBinding);

// Copies the state file to "<path>.previous-host-<16 hex>", never over an existing file.
// A missing state file needs no backup.
Result<void> backupMigrationState(const std::string& statePath);

}  // namespace vrel::engine
