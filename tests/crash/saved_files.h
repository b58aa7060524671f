// The files the node replaces while it runs, each saved through the node's own code in
// numbered generations and read back as the node reads it at start. A generation's number
// is visible in what the file holds, so a reader can tell the old content from the new.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::crash {

enum class SavedFile { kState, kKeyboardLibrary, kIdentity, kVaultKey, kScreenProfiles, kGroupLayout, kClipboardHistory };

inline constexpr SavedFile kAllSavedFiles[] = {SavedFile::kState,          SavedFile::kKeyboardLibrary,
                                               SavedFile::kIdentity,       SavedFile::kVaultKey,
                                               SavedFile::kScreenProfiles, SavedFile::kGroupLayout,
                                               SavedFile::kClipboardHistory};

// "state", "keyboard-library", "identity", "vault-key", "screen-profiles", "group-layout",
// "clipboard-history".
std::string_view nameOf(SavedFile file);
std::optional<SavedFile> savedFileNamed(std::string_view name);

// A node's data folder and the folder of its vault key.
struct Folders {
  std::string data;
  std::string keys;
};

// The path of the file on disk.
std::string pathOf(SavedFile file, const Folders& folders);

// Saves generations of one file, as the node's code saves it.
class Saver {
 public:
  virtual ~Saver() = default;
  // Opens what the saves need. Generation 0 is the first save in an empty folder; later
  // generations follow each other from the one on disk.
  static Result<std::unique_ptr<Saver>> open(SavedFile file, const Folders& folders);
  virtual Result<void> save(uint64_t generation) = 0;
};

// Starts the node's way from the folders (the vault, then the file's own loader, with its
// cleaning of leftovers) and returns the generation the file holds. A missing file or one that
// does not load is an error.
Result<uint64_t> loadGeneration(SavedFile file, const Folders& folders);

// The names in the two folders that look like temporary files of a save.
std::vector<std::string> temporaryFiles(const Folders& folders);

}  // namespace vrel::crash
