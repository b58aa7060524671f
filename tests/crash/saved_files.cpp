#include "saved_files.h"

#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/files.h"
#include "clipboardhistory/history.h"
#include "clipboardhistory/limits.h"
#include "engine/engine.h"
#include "engine/group/group_layout.h"
#include "engine/settings/screen_profiles.h"
#include "identity/identity.h"
#include "store/state_codec.h"
#include "store/state_file.h"
#include "store/store.h"
#include "vault/vault.h"
#include "win/user_storage.h"

namespace vrel::crash {
namespace {

namespace fs = std::filesystem;

const std::string kLocalID(32, 'a');
const std::string kPeerID(32, 'b');
const std::string kKeyboardDevice = "clavier-usb";

// Each generation of the identity belongs to the other of two computers, so that every save
// is a replacement for a new computer.
std::string bindingOf(uint64_t generation) { return std::string(64, generation % 2 == 0 ? 'a' : 'b'); }

std::string numbered(std::string_view prefix, uint64_t generation) {
  return std::string(prefix) + std::to_string(generation);
}

Result<uint64_t> numberIn(std::string_view text, std::string_view prefix) {
  uint64_t n = 0;
  if (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (failed == std::errc() && end == text.data() + text.size()) return n;
  }
  return Error("no generation in \"" + std::string(text) + "\"");
}

// 24 fixed bytes, then the generation in 8 bytes, most significant first.
std::string vaultKeyOf(uint64_t generation) {
  std::string key = sha256("crash test vault key").substr(0, 24);
  for (int shift = 56; shift >= 0; shift -= 8) key += static_cast<char>((generation >> shift) & 0xff);
  return key;
}

uint64_t generationOfVaultKey(std::string_view key) {
  uint64_t n = 0;
  for (unsigned char c : key.substr(24)) n = (n << 8) | c;
  return n;
}

engine::ScreenProfile profileOf(uint64_t generation) {
  return engine::ScreenProfile{.Name = numbered("Disposition ", generation),
                               .PeerID = kPeerID,
                               .Controller = "local",
                               .Edge = "right",
                               .Offset = 0,
                               .LocalScale = 1,
                               .RemoteScale = 1,
                               .Group = {}};
}

desktopgrid::Layout layoutOf(uint64_t generation) {
  return {{kLocalID, numbered("Poste ", generation), 0, 0, 0, 0}, {kPeerID, "Portable", 1, 0, 0, 0}};
}

// Consecutive generations differ in their bindings, so that each one is a new library entry.
keymap::DeviceProfile keyboardOf(uint64_t generation) {
  keymap::DeviceProfile profile;
  profile.Revision = generation;
  profile.Bindings[4].Usage = generation % 2 == 0 ? 5 : 6;
  return profile;
}

win::SecureStorage storageOf(const Folders& folders) { return win::SecureStorage(folders.keys); }

Result<vault::Vault> openVault(const Folders& folders) {
  return vault::NewVault(folders.data, storageOf(folders));
}

Result<store::DiskState> stateOnDisk(const Folders& folders) {
  return store::decodeState(TRY(store::readStateFile(pathOf(SavedFile::kState, folders))));
}

class StoreSaver final : public Saver {
 public:
  static Result<std::unique_ptr<Saver>> open(SavedFile file, const Folders& folders) {
    std::unique_ptr<StoreSaver> saver(new StoreSaver(file, TRY(openVault(folders))));
    saver->store_ = TRY(store::Store::OpenProtected(folders.data, saver->protector_));
    return std::unique_ptr<Saver>(std::move(saver));
  }

  Result<void> save(uint64_t generation) override {
    if (file_ == SavedFile::kKeyboardLibrary) {
      TRY(store_->SaveKeyboardSnapshot(kKeyboardDevice, "", keyboardOf(generation)));
      return ok();
    }
    if (generation == 0) return ok();  // opening wrote it
    // A pair renamed at each generation: every change of it is saved at once.
    return store_->PutPair(store::Pair{.DeviceID = kPeerID,
                                       .Name = numbered("Poste ", generation),
                                       .Platform = "windows",
                                       .Fingerprint = std::string(64, 'c'),
                                       .Secret = base64::encodeRaw(std::string(32, 's')),
                                       .PairedAt = {},
                                       .LastConnected = {}});
  }

 private:
  StoreSaver(SavedFile file, vault::Vault vault) : file_(file), vault_(std::move(vault)) {}
  const SavedFile file_;
  const vault::Vault vault_;
  vault::ProtectorOf<store::Protector> protector_{vault_};
  std::unique_ptr<store::Store> store_;
};

class IdentitySaver final : public Saver {
 public:
  IdentitySaver(Folders folders, vault::Vault vault) : folders_(std::move(folders)), vault_(std::move(vault)) {}

  Result<void> save(uint64_t generation) override {
    const std::string name = numbered("Poste ", generation);
    if (generation == 0) {
      TRY(identity::LoadOrCreateProtectedBound(folders_.data, name, "windows", protector_, bindingOf(0)));
    } else {
      TRY(identity::ReplaceForeignHost(folders_.data, name, "windows", &protector_, bindingOf(generation)));
    }
    return ok();
  }

 private:
  const Folders folders_;
  const vault::Vault vault_;
  vault::ProtectorOf<identity::Protector> protector_{vault_};
};

class VaultKeySaver final : public Saver {
 public:
  VaultKeySaver(Folders folders, std::string keyName) : folders_(std::move(folders)), keyName_(std::move(keyName)) {}
  Result<void> save(uint64_t generation) override { return storageOf(folders_).write(keyName_, vaultKeyOf(generation)); }

 private:
  const Folders folders_;
  const std::string keyName_;
};

class EngineFileSaver final : public Saver {
 public:
  EngineFileSaver(SavedFile file, Folders folders) : file_(file), folders_(std::move(folders)) {}
  Result<void> save(uint64_t generation) override {
    if (file_ == SavedFile::kGroupLayout) return engine::writeGroupLayoutFile(folders_.data, layoutOf(generation));
    std::vector<engine::ScreenProfile> profiles = {profileOf(generation)};
    return engine::writeScreenProfiles(folders_.data, profiles);
  }

 private:
  const SavedFile file_;
  const Folders folders_;
};

// Each generation is one copy of some weight, so that a kill often lands inside a save.
std::string copyOf(uint64_t generation) { return numbered("Copie ", generation) + "\n" + std::string(16 << 10, 'c'); }

class HistorySaver final : public Saver {
 public:
  static Result<std::unique_ptr<Saver>> open(const Folders& folders) {
    std::unique_ptr<HistorySaver> saver(new HistorySaver(TRY(openVault(folders))));
    saver->archive_ = TRY(clipboardhistory::Archive::Open(folders.data, &saver->protector_));
    return std::unique_ptr<Saver>(std::move(saver));
  }
  Result<void> save(uint64_t generation) override {
    return archive_->AddText(copyOf(generation), clipboardhistory::kMaxDays, systemClock().wallNow());
  }

 private:
  explicit HistorySaver(vault::Vault vault) : vault_(std::move(vault)) {}
  const vault::Vault vault_;
  vault::StreamingProtectorOf<clipboardhistory::Protector> protector_{vault_};
  std::unique_ptr<clipboardhistory::Archive> archive_;
};

Result<uint64_t> loadHistoryGeneration(const Folders& folders) {
  engine::removeCrashLeftovers(folders.data);
  // Opening a missing file gives an empty history: a missing file must show first.
  TRY(readFileBounded(pathOf(SavedFile::kClipboardHistory, folders), clipboardhistory::kMaxFileBytes));
  const vault::Vault vault = TRY(openVault(folders));
  vault::StreamingProtectorOf<clipboardhistory::Protector> protector(vault);
  auto archive = TRY(clipboardhistory::Archive::Open(folders.data, &protector));
  const auto lines = TRY(archive->List(clipboardhistory::kMaxDays, systemClock().wallNow()));
  if (lines.empty()) return Error("an empty history");
  const std::optional<clipboardhistory::Entry> newest = archive->Get(lines.front().ID);
  if (!newest) return Error("the newest copy cannot be read");
  return numberIn(std::string_view(newest->Text).substr(0, newest->Text.find('\n')), "Copie ");
}

Result<uint64_t> loadIdentityGeneration(const Folders& folders) {
  // The loader makes a new identity where none is: a missing file must show first.
  TRY(readFileBounded(pathOf(SavedFile::kIdentity, folders), 1 << 20));
  const vault::Vault vault = TRY(openVault(folders));
  vault::ProtectorOf<identity::Protector> protector(vault);
  // The computer the file belongs to is the one whose start loads it; the other one sees a
  // foreign identity and changes nothing.
  for (uint64_t parity : {0, 1}) {
    auto loaded = identity::LoadOrCreateProtectedBound(folders.data, "", "windows", protector, bindingOf(parity));
    if (!loaded && loaded.error().is(identity::ErrForeignHost)) continue;
    if (!loaded) return loaded.error();
    const uint64_t generation = TRY(numberIn(loaded->Name, "Poste "));
    if (generation % 2 != parity) return Error(fmt::format("generation {} bound to the wrong computer", generation));
    return generation;
  }
  return Error("identity of neither computer");
}

Result<uint64_t> loadVaultKeyGeneration(const Folders& folders) {
  const std::string key = TRY(storageOf(folders).read(TRY(vault::keyName(folders.data))));
  const vault::Vault opened = TRY(openVault(folders));
  if (key.size() != 32) return Error(fmt::format("a key of {} bytes", key.size()));
  const vault::Vault expected = TRY(vault::newVault(key));
  const std::string sealed = TRY(expected.Seal("pair:x", "secret"));
  if (TRY(opened.Open("pair:x", sealed)) != "secret") return Error("the vault opened with another key");
  return generationOfVaultKey(key);
}

Result<uint64_t> loadStoreGeneration(SavedFile file, const Folders& folders) {
  // Opening makes a new state.json where none is: a missing file must show first.
  TRY(store::readStateFile(pathOf(SavedFile::kState, folders)));
  const vault::Vault vault = TRY(openVault(folders));
  vault::ProtectorOf<store::Protector> protector(vault);
  TRY(store::Store::OpenProtected(folders.data, protector));
  const store::DiskState state = TRY(stateOnDisk(folders));
  if (file == SavedFile::kState) {
    auto pair = state.Pairs.find(kPeerID);
    return pair == state.Pairs.end() ? 0 : TRY(numberIn(pair->second.Name, "Poste "));
  }
  auto library = state.KeyboardLibrary.find(kKeyboardDevice);
  if (library == state.KeyboardLibrary.end() || library->second.empty()) return Error("no keyboard library");
  return library->second.front().Profile.Revision;
}

Result<uint64_t> loadEngineFileGeneration(SavedFile file, const Folders& folders) {
  engine::removeCrashLeftovers(folders.data);
  if (file == SavedFile::kGroupLayout) {
    const desktopgrid::Layout layout = engine::readGroupLayoutFile(folders.data, kLocalID);
    if (layout.empty()) return Error("no group layout");
    return numberIn(layout.front().Name, "Poste ");
  }
  const std::vector<engine::ScreenProfile> profiles = TRY(engine::readScreenProfiles(folders.data));
  if (profiles.size() != 1) return Error(fmt::format("{} screen profiles", profiles.size()));
  return numberIn(profiles.front().Name, "Disposition ");
}

}  // namespace

std::string_view nameOf(SavedFile file) {
  switch (file) {
    case SavedFile::kState: return "state";
    case SavedFile::kKeyboardLibrary: return "keyboard-library";
    case SavedFile::kIdentity: return "identity";
    case SavedFile::kVaultKey: return "vault-key";
    case SavedFile::kScreenProfiles: return "screen-profiles";
    case SavedFile::kGroupLayout: return "group-layout";
    case SavedFile::kClipboardHistory: return "clipboard-history";
  }
  return "";
}

std::optional<SavedFile> savedFileNamed(std::string_view name) {
  for (SavedFile file : kAllSavedFiles) {
    if (nameOf(file) == name) return file;
  }
  return std::nullopt;
}

std::string pathOf(SavedFile file, const Folders& folders) {
  const fs::path data(folders.data);
  switch (file) {
    case SavedFile::kState:
    case SavedFile::kKeyboardLibrary: return (data / store::kStateFileName).string();
    case SavedFile::kIdentity: return (data / identity::kIdentityFile).string();
    case SavedFile::kVaultKey: return (fs::path(folders.keys) / (vault::keyName(folders.data).value() + ".key")).string();
    case SavedFile::kScreenProfiles: return (data / engine::kScreenProfilesFileName).string();
    case SavedFile::kGroupLayout: return engine::groupLayoutPath(folders.data);
    case SavedFile::kClipboardHistory: return (data / clipboardhistory::kFileName).string();
  }
  return {};
}

Result<std::unique_ptr<Saver>> Saver::open(SavedFile file, const Folders& folders) {
  TRY(makeFolders(folders.data));
  switch (file) {
    case SavedFile::kState:
    case SavedFile::kKeyboardLibrary: return StoreSaver::open(file, folders);
    case SavedFile::kIdentity: return std::unique_ptr<Saver>(new IdentitySaver(folders, TRY(openVault(folders))));
    case SavedFile::kVaultKey:
      return std::unique_ptr<Saver>(new VaultKeySaver(folders, TRY(vault::keyName(folders.data))));
    case SavedFile::kScreenProfiles:
    case SavedFile::kGroupLayout: return std::unique_ptr<Saver>(new EngineFileSaver(file, folders));
    case SavedFile::kClipboardHistory: return HistorySaver::open(folders);
  }
  return Error("unknown file");
}

Result<uint64_t> loadGeneration(SavedFile file, const Folders& folders) {
  switch (file) {
    case SavedFile::kState:
    case SavedFile::kKeyboardLibrary: return loadStoreGeneration(file, folders);
    case SavedFile::kIdentity: return loadIdentityGeneration(folders);
    case SavedFile::kVaultKey: return loadVaultKeyGeneration(folders);
    case SavedFile::kScreenProfiles:
    case SavedFile::kGroupLayout: return loadEngineFileGeneration(file, folders);
    case SavedFile::kClipboardHistory: return loadHistoryGeneration(folders);
  }
  return Error("unknown file");
}

std::vector<std::string> temporaryFiles(const Folders& folders) {
  std::vector<std::string> found;
  for (const std::string& folder : {folders.data, folders.keys}) {
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".tmp") || name.find(".tmp-") != std::string::npos ||
          name.starts_with(clipboardhistory::kTemporaryPrefix)) {
        found.push_back(name);
      }
    }
  }
  return found;
}

}  // namespace vrel::crash
