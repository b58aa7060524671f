#include "store/store.h"

#include <mutex>

#include <fmt/format.h>

#include "appkeys/rule.h"
#include "base/files.h"
#include "base/format.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"
#include "store/config_checks.h"
#include "store/connection_due.h"
#include "store/state_codec.h"
#include "store/state_file.h"
#include "unicode/unicode.h"

namespace vrel::store {
namespace {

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
  TRY(store->write(store->state_));
  return store;
}

Result<void> Store::write(const DiskState& state) const {
  DiskState sealed = state;
  for (auto& [key, pair] : sealed.Pairs) pair.Secret = TRY(protector_.Seal(secretPurpose(pair), pair.Secret));
  auto text = encodeState(sealed);
  if (!text) return wrap(text.error(), "encode state");
  text->push_back('\n');
  return replaceStateFile(path_.string(), *text);
}

Result<void> Store::commit(DiskState next, Failed failed) {
  auto saved = write(next);
  if (saved || failed == Failed::kKeep) {
    std::unique_lock lock(mu_);
    state_ = std::move(next);
  }
  return saved;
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
  std::lock_guard change(changeMu_);
  TRY(checkDistinctHotkeys(configuration, state_.Config));
  DiskState next = state_;
  next.Config = std::move(configuration);
  return commit(std::move(next), Failed::kPutBack);
}

Result<uint64_t> Store::NextClipboardRevision() {
  std::lock_guard change(changeMu_);
  const uint64_t revision = lastClipboardRevision_ == UINT64_MAX ? 1 : lastClipboardRevision_ + 1;
  // A failed save keeps the counter: the next successful save writes it.
  lastClipboardRevision_ = revision;
  if (clipboardRevisionsReserved_ > 0) {
    --clipboardRevisionsReserved_;
    return revision;
  }
  // Saved is the end of a block of revisions, so that most revisions cost no write: after a
  // restart the count goes on past the block, never repeating one that was handed out.
  const uint64_t blockEnd = revision > UINT64_MAX - (kClipboardRevisionBlock - 1)
                                ? UINT64_MAX
                                : revision + (kClipboardRevisionBlock - 1);
  DiskState next = state_;
  next.ClipboardRevision = blockEnd;
  TRY(commit(std::move(next), Failed::kKeep));
  clipboardRevisionsReserved_ = blockEnd - revision;
  return revision;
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
  std::lock_guard change(changeMu_);
  // A pair that could not be saved must not be used: the pairing is reported failed.
  DiskState next = state_;
  auto key = pair.DeviceID;
  next.Pairs.insert_or_assign(std::move(key), std::move(pair));
  return commit(std::move(next), Failed::kPutBack);
}

Result<void> Store::RemovePair(std::string_view deviceID) {
  auto key = normalizeDeviceID(deviceID);
  std::lock_guard change(changeMu_);
  DiskState next = state_;
  next.Pairs.erase(key);
  return commit(std::move(next), Failed::kKeep);
}

Result<void> Store::ClearPairsForNewHost() {
  std::lock_guard change(changeMu_);
  DiskState next = state_;
  next.Pairs.clear();
  next.Config.LastSharing.reset();
  return commit(std::move(next), Failed::kPutBack);
}

Result<void> Store::MarkConnected(std::string_view deviceID, WallTime at) {
  auto key = normalizeDeviceID(deviceID);
  std::lock_guard change(changeMu_);
  DiskState next = state_;
  auto found = next.Pairs.find(key);
  if (found == next.Pairs.end()) return Error(std::string(kErrPairNotFound));
  auto& last = found->second.LastConnected;
  if (!connectionDue(last, at)) return ok();
  last = at;
  return commit(std::move(next), Failed::kKeep);
}

Result<std::vector<KeyboardSnapshot>> Store::SaveKeyboardSnapshot(const std::string& deviceID,
                                                                  std::string_view name,
                                                                  const keymap::DeviceProfile& profile) {
  auto trimmed = std::string(unicode::trimSpace(name));
  TRY(checkSnapshotRequest(deviceID, trimmed, profile));
  std::lock_guard change(changeMu_);
  auto snapshots = TRY(addSnapshot(state_.KeyboardLibrary, deviceID, trimmed, profile, clock_.wallNow()));
  if (!snapshots) {
    auto found = state_.KeyboardLibrary.find(deviceID);
    return found == state_.KeyboardLibrary.end() ? std::vector<KeyboardSnapshot>{} : found->second;
  }
  DiskState next = state_;
  next.KeyboardLibrary[deviceID] = *snapshots;
  TRY(commit(std::move(next), Failed::kPutBack));
  return std::move(*snapshots);
}

}  // namespace vrel::store
