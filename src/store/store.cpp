#include "store/store.h"

#include <mutex>

#include <fmt/format.h>

#include "appkeys/rule.h"
#include "base/files.h"
#include "base/format.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"
#include "store/config_checks.h"
#include "store/state_codec.h"
#include "store/state_file.h"
#include "unicode/unicode.h"

namespace vrel::store {
namespace {

// Puts `value` back unless `keep` is set on the way out; undoes an in-memory change whose save failed.
template <typename T>
class Restore {
 public:
  Restore(T& target) : target_(target), saved_(target) {}
  ~Restore() {
    if (!kept_) target_ = std::move(saved_);
  }
  void keep() { kept_ = true; }

 private:
  T& target_;
  T saved_;
  bool kept_ = false;
};

Result<void> openSecrets(std::map<std::string, Pair>& pairs, Protector& protector) {
  for (auto& [key, pair] : pairs) {
    pair.Secret = TRY(protector.Open(secretPurpose(pair), pair.Secret));
    if (auto valid = validatePair(key, pair); !valid) {
      return Error::withCause(fmt::format("invalid pair {}: {}", quote(key), valid.error().text()),
                              valid.error());
    }
  }
  return ok();
}

Result<void> checkSavedLists(const Configuration& config) {
  TRY(appkeys::Validate(config.AppKeyRules));
  if (auto r = keymap::ValidateDeviceProfile(config.DeviceKeyboard); !r) {
    return wrap(r.error(), "invalid saved device keyboard");
  }
  if (auto r = keymap::ValidateRules(config.KeyboardRules); !r) {
    return wrap(r.error(), "invalid saved keyboard corrections");
  }
  return ok();
}

}  // namespace

Store::Store(std::filesystem::path path, DiskState state, Protector& protector, const Clock& clock)
    : path_(std::move(path)),
      state_(std::move(state)),
      lastClipboardRevision_(state_.ClipboardRevision),
      protector_(protector),
      clock_(clock) {}

Result<std::unique_ptr<Store>> Store::OpenProtected(const std::filesystem::path& dataDir, Protector& protector,
                                                    const Clock& clock) {
  if (dataDir.empty()) return Error("state directory is required");
  if (auto made = makeFolders(dataDir.string(), 0700); !made) return wrap(made.error(), "create state directory");
  auto path = dataDir / kStateFileName;
  removeStaleStateTemporary(path.string());

  DiskState state;
  auto text = readStateFile(path.string());
  if (!text && !text.error().is(kNotExist)) return wrap(text.error(), "read state");
  if (text) {
    auto decoded = decodeState(*text);
    if (!decoded) return wrap(decoded.error(), "decode state");
    state = std::move(*decoded);
    TRY(migrateSchema(state));
    TRY(openSecrets(state.Pairs, protector));
    repairLoadedConfiguration(state.Config);
    TRY(checkSavedLists(state.Config));
  }

  std::unique_ptr<Store> store(new Store(path, std::move(state), protector, clock));
  TRY(store->saveLocked());
  return store;
}

Result<void> Store::saveLocked() {
  DiskState sealed = state_;
  for (auto& [key, pair] : sealed.Pairs) pair.Secret = TRY(protector_.Seal(secretPurpose(pair), pair.Secret));
  auto text = encodeState(sealed);
  if (!text) return wrap(text.error(), "encode state");
  text->push_back('\n');
  return replaceStateFile(path_.string(), *text);
}

store::Configuration Store::Configuration() const {
  std::shared_lock lock(mu_);
  return state_.Config;
}

double Store::MouseScale() const {
  std::shared_lock lock(mu_);
  return state_.Config.MouseScale;
}

double Store::ScrollScale() const {
  std::shared_lock lock(mu_);
  return state_.Config.ScrollScale;
}

std::pair<int64_t, int64_t> Store::TransferSettings() const {
  std::shared_lock lock(mu_);
  return {state_.Config.TransferLimitMiB, state_.Config.ClipboardCacheGiB};
}

Result<void> Store::SetConfiguration(store::Configuration configuration) {
  TRY(checkConfiguration(configuration));
  std::unique_lock lock(mu_);
  TRY(checkDistinctHotkeys(configuration, state_.Config));
  Restore restore(state_.Config);
  state_.Config = std::move(configuration);
  TRY(saveLocked());
  restore.keep();
  return ok();
}

Result<uint64_t> Store::NextClipboardRevision() {
  std::unique_lock lock(mu_);
  const uint64_t next = lastClipboardRevision_ == UINT64_MAX ? 1 : lastClipboardRevision_ + 1;
  // A failed save keeps the counter: the next successful save writes it.
  lastClipboardRevision_ = next;
  if (clipboardRevisionsReserved_ > 0) {
    --clipboardRevisionsReserved_;
    return next;
  }
  // Saved is the end of a block of revisions, so that most revisions cost no write: after a
  // restart the count goes on past the block, never repeating one that was handed out.
  const uint64_t blockEnd = next > UINT64_MAX - (kClipboardRevisionBlock - 1) ? UINT64_MAX
                                                                               : next + (kClipboardRevisionBlock - 1);
  state_.ClipboardRevision = blockEnd;
  TRY(saveLocked());
  clipboardRevisionsReserved_ = blockEnd - next;
  return next;
}

std::vector<store::Pair> Store::Pairs() const {
  std::shared_lock lock(mu_);
  std::vector<store::Pair> pairs;
  pairs.reserve(state_.Pairs.size());
  for (const auto& [key, pair] : state_.Pairs) pairs.push_back(pair);
  return pairs;
}

std::optional<store::Pair> Store::Pair(std::string_view deviceID) const {
  std::shared_lock lock(mu_);
  auto found = state_.Pairs.find(lowerDeviceID(deviceID));
  if (found == state_.Pairs.end()) return std::nullopt;
  return found->second;
}

Result<void> Store::PutPair(store::Pair pair) {
  pair.DeviceID = normalizeDeviceID(pair.DeviceID);
  if (!pair.PairedAt) pair.PairedAt = clock_.wallNow();
  TRY(validatePair(pair.DeviceID, pair));
  std::unique_lock lock(mu_);
  // A pair that could not be saved must not be used: the pairing is reported failed.
  Restore restore(state_.Pairs);
  auto key = pair.DeviceID;
  state_.Pairs.insert_or_assign(std::move(key), std::move(pair));
  TRY(saveLocked());
  restore.keep();
  return ok();
}

Result<void> Store::RemovePair(std::string_view deviceID) {
  auto key = normalizeDeviceID(deviceID);
  std::unique_lock lock(mu_);
  state_.Pairs.erase(key);
  return saveLocked();
}

Result<void> Store::ClearPairsForNewHost() {
  std::unique_lock lock(mu_);
  Restore restorePairs(state_.Pairs);
  Restore restorePlan(state_.Config.LastSharing);
  state_.Pairs.clear();
  state_.Config.LastSharing.reset();
  TRY(saveLocked());
  restorePairs.keep();
  restorePlan.keep();
  return ok();
}

Result<void> Store::MarkConnected(std::string_view deviceID, WallTime at) {
  auto key = normalizeDeviceID(deviceID);
  std::unique_lock lock(mu_);
  auto found = state_.Pairs.find(key);
  if (found == state_.Pairs.end()) return Error(std::string(kErrPairNotFound));
  auto& last = found->second.LastConnected;
  if (last && at - *last < kLastConnectedResolution) return ok();
  last = at;
  return saveLocked();
}

Result<std::vector<KeyboardSnapshot>> Store::SaveKeyboardSnapshot(const std::string& deviceID,
                                                                  std::string_view name,
                                                                  const keymap::DeviceProfile& profile) {
  auto trimmed = std::string(unicode::trimSpace(name));
  TRY(checkSnapshotRequest(deviceID, trimmed, profile));
  std::unique_lock lock(mu_);
  auto next = TRY(addSnapshot(state_.KeyboardLibrary, deviceID, trimmed, profile, clock_.wallNow()));
  if (!next) {
    auto found = state_.KeyboardLibrary.find(deviceID);
    return found == state_.KeyboardLibrary.end() ? std::vector<KeyboardSnapshot>{} : found->second;
  }
  Restore restore(state_.KeyboardLibrary);
  state_.KeyboardLibrary[deviceID] = *next;
  TRY(saveLocked());
  restore.keep();
  return std::move(*next);
}

}  // namespace vrel::store
