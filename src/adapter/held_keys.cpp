#include "adapter/held_keys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>

#include "adapter/injection.h"
#include "adapter/key_codes.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "win/constants.h"

namespace vrel::adapter {
namespace {

constexpr char kMagic[8] = {'V', 'R', 'E', 'L', 'K', 'E', 'Y', 'S'};
constexpr size_t kCountOffset = 8;
constexpr size_t kKeysOffset = 16;
constexpr size_t kKeyBytes = 8;
constexpr uint32_t kKeyFlags = win::KEYEVENTF_EXTENDEDKEY | win::KEYEVENTF_SCANCODE | win::KEYEVENTF_UNICODE;

// The first key of HID's modifier row (Left Control) and the last (Right GUI).
constexpr uint16_t kFirstModifierUsage = 0xE0;
constexpr uint16_t kLastModifierUsage = 0xE7;

HeldKey pressOf(uint16_t virtualKey, uint16_t scan, uint32_t flags) {
  return HeldKey{virtualKey, scan, flags & kKeyFlags};
}

std::array<std::byte, kHeldKeysRecordBytes> recordOf(std::span<const HeldKey> keys) {
  std::array<std::byte, kHeldKeysRecordBytes> record{};
  writeHeldKeys(record, keys);
  return record;
}

Result<void> writeFileRecord(int fd, const std::string& path, std::span<const HeldKey> keys) {
  return writeAt(fd, path, recordOf(keys), 0);
}

std::vector<HeldKey> readFileRecord(int fd, const std::string& path) {
  std::array<std::byte, kHeldKeysRecordBytes> record{};
  auto read = readAt(fd, path, record, 0);
  if (!read || *read != record.size()) return {};
  return readHeldKeys(record);
}

}  // namespace

bool isModifier(const HeldKey& key) {
  if ((key.flags & win::KEYEVENTF_UNICODE) != 0) return false;
  if ((key.flags & win::KEYEVENTF_SCANCODE) != 0) {
    const uint16_t usage = windowsScanToHIDUsage(key.scan, (key.flags & win::KEYEVENTF_EXTENDEDKEY) != 0);
    return usage >= kFirstModifierUsage && usage <= kLastModifierUsage;
  }
  switch (key.virtualKey) {
    case win::VK_SHIFT:
    case win::VK_CONTROL:
    case win::VK_MENU:
    case win::VK_LWIN:
    case win::VK_RWIN:
    case win::VK_LSHIFT:
    case win::VK_RSHIFT:
    case win::VK_LCONTROL:
    case win::VK_RCONTROL:
    case win::VK_LMENU:
    case win::VK_RMENU:
      return true;
    default:
      return false;
  }
}

void writeHeldKeys(std::span<std::byte> record, std::span<const HeldKey> keys) {
  const uint32_t count = static_cast<uint32_t>(std::min(keys.size(), kMaxHeldKeys));
  std::memcpy(record.data(), kMagic, sizeof kMagic);
  for (uint32_t i = 0; i < count; ++i) {
    std::byte* at = record.data() + kKeysOffset + i * kKeyBytes;
    std::memcpy(at, &keys[i].virtualKey, 2);
    std::memcpy(at + 2, &keys[i].scan, 2);
    std::memcpy(at + 4, &keys[i].flags, 4);
  }
  // The count goes last: a process killed before it leaves the keys of before in force.
  std::atomic_signal_fence(std::memory_order_release);
  std::memcpy(record.data() + kCountOffset, &count, sizeof count);
}

std::vector<HeldKey> readHeldKeys(std::span<const std::byte> record) {
  if (record.size() < kHeldKeysRecordBytes || std::memcmp(record.data(), kMagic, sizeof kMagic) != 0) return {};
  uint32_t count = 0;
  std::memcpy(&count, record.data() + kCountOffset, sizeof count);
  if (count > kMaxHeldKeys) return {};
  std::vector<HeldKey> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::byte* at = record.data() + kKeysOffset + i * kKeyBytes;
    std::memcpy(&keys[i].virtualKey, at, 2);
    std::memcpy(&keys[i].scan, at + 2, 2);
    std::memcpy(&keys[i].flags, at + 4, 4);
    if ((keys[i].flags & ~kKeyFlags) != 0 || (keys[i].virtualKey == 0 && keys[i].scan == 0)) return {};
  }
  return keys;
}

void releaseHeldKeys(win::Input& input, std::span<const HeldKey> keys, const std::function<void()>& beforeModifiers) {
  const auto release = [&input](const HeldKey& key) {
    const uint32_t flags = key.flags | win::KEYEVENTF_KEYUP;
    if (!sendWindowsKeyboardInput(input, key.virtualKey, key.scan, flags)) {
      (void)sendWindowsKeyboardInput(input, key.virtualKey, key.scan, flags);
    }
  };
  for (const HeldKey& key : keys) {
    if (!isModifier(key)) release(key);
  }
  if (beforeModifiers) beforeModifiers();
  for (const HeldKey& key : keys) {
    if (isModifier(key)) release(key);
  }
}

Result<void> HeldKeys::send(win::Input& input, uint16_t virtualKey, uint16_t scan, uint32_t flags) {
  const HeldKey key = pressOf(virtualKey, scan, flags);
  const bool down = (flags & win::KEYEVENTF_KEYUP) == 0;
  bool noted = false;
  if (down) {
    std::lock_guard lock(mu_);
    if (std::ranges::find(keys_, key) == keys_.end() && keys_.size() < kMaxHeldKeys) {
      keys_.push_back(key);
      publishLocked();
      noted = true;
    }
  }
  auto sent = sendWindowsKeyboardInput(input, virtualKey, scan, flags);
  // A release that went out, or a press noted here that did not.
  const bool forget = down ? noted && !sent : sent.has_value();
  if (!forget) return sent;
  std::lock_guard lock(mu_);
  if (auto it = std::ranges::find(keys_, key); it != keys_.end()) {
    keys_.erase(it);
    publishLocked();
  }
  return sent;
}

std::vector<HeldKey> HeldKeys::keys() const {
  std::lock_guard lock(mu_);
  return keys_;
}

void HeldKeys::mirrorTo(std::span<std::byte> record) {
  std::lock_guard lock(mu_);
  shared_ = record;
  publishLocked();
}

void HeldKeys::mirrorToFile(UniqueFd file, std::string path) {
  std::lock_guard lock(mu_);
  file_ = std::move(file);
  filePath_ = std::move(path);
  publishLocked();
}

void HeldKeys::publishLocked() {
  if (!shared_.empty()) writeHeldKeys(shared_, keys_);
  // The shared copy is the one the watchdog uses; this one only helps when the watchdog died too.
  if (file_.valid()) (void)writeFileRecord(file_.get(), filePath_, keys_);
}

std::shared_ptr<HeldKeys> heldKeysOf(const void* computer) {
  static std::mutex mu;
  // Never destroyed: adapters on detached threads may still look theirs up while the process ends.
  static auto* sets = new std::map<const void*, std::weak_ptr<HeldKeys>>();
  std::lock_guard lock(mu);
  std::weak_ptr<HeldKeys>& slot = (*sets)[computer];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<HeldKeys>();
    slot = held;
  }
  return held;
}

std::string heldKeysFile(const std::string& dataDirectory) {
  return pathText(utf8Path(dataDirectory) / kHeldKeysFileName);
}

Result<void> takeOverHeldKeys(HeldKeys& held, win::Input& input, const std::string& path) {
  UniqueFd file = TRY(openForUpdate(path, true));
  const std::vector<HeldKey> left = readFileRecord(file.get(), path);
  releaseHeldKeys(input, left);
  held.mirrorToFile(std::move(file), path);
  return ok();
}

void forgetReleasedKeys(const std::string& path, std::span<const HeldKey> released) {
  auto file = openForUpdate(path, false);
  if (!file) return;
  const std::vector<HeldKey> listed = readFileRecord(file->get(), path);
  if (!listed.empty() && std::ranges::equal(listed, released)) (void)writeFileRecord(file->get(), path, {});
}

}  // namespace vrel::adapter
