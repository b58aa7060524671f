// The keys the node holds down by injection on its computer, kept where they outlive the node:
// in the watchdog's shared memory, which the watchdog releases when the node dies, and in a
// file of the data folder, which the next node of that folder releases when nobody did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/result.h"
#include "win/input.h"

namespace vrel::adapter {

// A key as it was pressed: its release repeats it with KEYEVENTF_KEYUP.
struct HeldKey {
  uint16_t virtualKey = 0;
  uint16_t scan = 0;
  uint32_t flags = 0;  // of KEYEVENTF_EXTENDEDKEY, KEYEVENTF_SCANCODE and KEYEVENTF_UNICODE
  friend bool operator==(const HeldKey&, const HeldKey&) = default;
};

// Shift, Control, Alt and the Windows keys, given by virtual key or by scan code.
bool isModifier(const HeldKey& key);

// The record both copies hold: "VRELKEYS", the number of keys, then the keys.
inline constexpr size_t kMaxHeldKeys = 256;
inline constexpr size_t kHeldKeysRecordBytes = 16 + kMaxHeldKeys * 8;
// The data folder's copy.
inline constexpr std::string_view kHeldKeysFileName = "held-keys";

// Writes the keys before the count, so that a writer that dies midway leaves the keys of before
// or after the change, or a key that was just released listed once more.
void writeHeldKeys(std::span<std::byte> record, std::span<const HeldKey> keys);
// The keys of a record; none for one that is not a whole record of ours.
std::vector<HeldKey> readHeldKeys(std::span<const std::byte> record);

// Releases `keys`, each tried twice, ignoring failures: the others first, then whatever
// `beforeModifiers` releases, then the modifiers, so that no key still down meets a modifier
// that is already up as a new chord.
void releaseHeldKeys(win::Input& input, std::span<const HeldKey> keys,
                     const std::function<void()>& beforeModifiers = {});

class HeldKeys {
 public:
  // Injects one tagged keyboard record, as sendWindowsKeyboardInput does, and keeps the set: a
  // press is noted before it goes out and a release forgotten once it went out, so a death in
  // between leaves a key listed that may be up, never one down that is not listed. A release
  // that failed leaves its key listed.
  Result<void> send(win::Input& input, uint16_t virtualKey, uint16_t scan, uint32_t flags);
  std::vector<HeldKey> keys() const;

  // From now on the set is also written into `record` (at least kHeldKeysRecordBytes, kept valid
  // by the caller) at every change, and into `file` (at its start, `path` naming it in errors)
  // when given.
  void mirrorTo(std::span<std::byte> record);
  void mirrorToFile(UniqueFd file, std::string path);

 private:
  void publishLocked();

  mutable std::mutex mu_;
  std::vector<HeldKey> keys_;
  std::span<std::byte> shared_;
  UniqueFd file_;
  std::string filePath_;
};

// The set of one computer in this process, shared by whatever injects there (a node has one
// adapter); it goes with its last holder.
std::shared_ptr<HeldKeys> heldKeysOf(const void* computer);

// Where the data folder's copy lies.
std::string heldKeysFile(const std::string& dataDirectory);

// At a node's start: releases, once, what the data folder's copy at `path` lists (an earlier
// node of the folder died and nobody released it), then keeps the copy of `held` there.
Result<void> takeOverHeldKeys(HeldKeys& held, win::Input& input, const std::string& path);

// The copy at `path` is emptied when it still lists exactly `released`: a node of the folder
// that started meanwhile keeps its own.
void forgetReleasedKeys(const std::string& path, std::span<const HeldKey> released);

}  // namespace vrel::adapter
