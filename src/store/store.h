// Everything the node remembers between runs: settings, pairs, keyboard library and the
// clipboard revision counter, in memory and in state.json. Every change is on disk before the
// operation returns; the file is always replaced whole.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "store/configuration.h"
#include "store/keyboard_library.h"
#include "store/pair.h"
#include "store/protector.h"
#include "store/state.h"

namespace vrel::store {

inline constexpr std::string_view kStateFileName = "state.json";
// A pair's first connection is recorded, later ones at most once a minute.
inline constexpr auto kLastConnectedResolution = std::chrono::seconds(60);
// Clipboard revisions saved as taken, once per this many.
inline constexpr uint64_t kClipboardRevisionBlock = 1024;

class Store {
 public:
  // Opens (or creates) state.json in `dataDir`, migrating, repairing and saving it at once.
  // `protector` and `clock` must outlive the store. A file that fails to open is left untouched.
  static Result<std::unique_ptr<Store>> OpenProtected(const std::filesystem::path& dataDir,
                                                      Protector& protector,
                                                      const Clock& clock = systemClock());

  store::Configuration Configuration() const;
  double MouseScale() const;
  double ScrollScale() const;
  // ("transfer_limit_mib", "clipboard_cache_gib").
  std::pair<int64_t, int64_t> TransferSettings() const;
  Result<void> SetConfiguration(store::Configuration configuration);

  // The next revision for content this node sends; never 0, and never one handed out before,
  // also across restarts.
  Result<uint64_t> NextClipboardRevision();

  std::vector<store::Pair> Pairs() const;
  std::optional<store::Pair> Pair(std::string_view deviceID) const;
  Result<void> PutPair(store::Pair pair);
  Result<void> RemovePair(std::string_view deviceID);
  // Drops every pair and the remembered sharing plan: the data folder came from another computer.
  Result<void> ClearPairsForNewHost();
  Result<void> MarkConnected(std::string_view deviceID, WallTime at);

  // Adds a profile to one device's library and returns that device's list, newest first.
  Result<std::vector<KeyboardSnapshot>> SaveKeyboardSnapshot(const std::string& deviceID,
                                                             std::string_view name,
                                                             const keymap::DeviceProfile& profile);

 private:
  Store(std::filesystem::path path, DiskState state, Protector& protector, const Clock& clock);
  // What a failed save leaves in memory: the change, or the state before it.
  enum class Failed { kKeep, kPutBack };
  // Writes `state` to the file.
  Result<void> write(const DiskState& state) const;
  // Saves `next` and makes it the state; under changeMu_.
  Result<void> commit(DiskState next, Failed failed);

  // Changes are made one at a time under changeMu_, which is held while the file is written;
  // mu_ is taken only to read the state or to swap in a saved one, so readers (the pointer
  // path reads the mouse scale on every move) never wait for the disk.
  std::mutex changeMu_;
  mutable std::shared_mutex mu_;
  const std::filesystem::path path_;
  DiskState state_;
  // Under changeMu_: the revision last handed out, and how many after it the saved state covers.
  uint64_t lastClipboardRevision_ = 0;
  uint64_t clipboardRevisionsReserved_ = 0;
  Protector& protector_;
  const Clock& clock_;
};

}  // namespace vrel::store
