// The simulated desktop's global memory, with its account of blocks and misuses, and the
// drag-query function that reads a file drop from a block.
#include <fmt/format.h>

#include <algorithm>

#include "base/block_reuse.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/errors.h"
#include "win/file_drop.h"

namespace vrel::win {

namespace {

// Uninitialised memory reads as this, so that a program counting on zeros without
// GMEM_ZEROINIT sees garbage as it would on Windows.
constexpr std::byte kUninitialised{0xCD};
constexpr UINT kDragQueryCount = 0xFFFFFFFF;

std::string handleText(HGLOBAL memory) { return fmt::format("{:#x}", static_cast<uint64_t>(memory)); }

}  // namespace

GlobalBlock* DesktopState::liveBlock(std::string_view call, HGLOBAL memory) {
  if (auto it = blocks.find(memory); it != blocks.end()) return &it->second;
  auto gone = freedBlocks.find(memory);
  if (gone == freedBlocks.end()) {
    memoryFaults.push_back(fmt::format("{}({}): not a global memory block", call, handleText(memory)));
  } else {
    memoryFaults.push_back(fmt::format("{}({}): block already freed{}", call, handleText(memory),
                                       gone->second ? " by the clipboard" : ""));
  }
  return nullptr;
}

GlobalMemoryState DesktopState::globalMemoryLocked() const {
  GlobalMemoryState state;
  for (const auto& [handle, block] : blocks) {
    state.blocks.push_back(GlobalBlockState{handle, block.data->size(), block.locks, block.clipboardOwned});
  }
  state.faults = memoryFaults;
  return state;
}

void DesktopState::freeBlock(HGLOBAL memory, bool byClipboard) {
  auto it = blocks.find(memory);
  if (it == blocks.end()) return;
  memoryUsed -= it->second.charged;
  blocks.erase(it);
  freedBlocks[memory] = byClipboard;
}

HGLOBAL DesktopState::newClipboardBlock(std::shared_ptr<std::vector<std::byte>> data) {
  HGLOBAL handle{newHandle()};
  blocks[handle] = GlobalBlock{.data = std::move(data), .movable = true, .clipboardOwned = true};
  return handle;
}

Result<HGLOBAL> DesktopState::newBlock(std::vector<std::byte> bytes, bool movable) {
  const size_t size = bytes.size();
  if (size > memoryLimit - memoryUsed) return systemError(ERROR_NOT_ENOUGH_MEMORY);
  auto data = std::make_shared<std::vector<std::byte>>(std::move(bytes));
  // A fixed block of 0 bytes still has an address.
  if (!movable && size == 0) data->reserve(1);
  HGLOBAL handle{newHandle()};
  blocks[handle] = GlobalBlock{.data = std::move(data), .movable = movable, .charged = size};
  memoryUsed += size;
  return handle;
}

Result<HGLOBAL> Desktop::globalAlloc(UINT flags, size_t bytes) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GlobalAlloc")) return *err;
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) return systemError(ERROR_INVALID_PARAMETER);
  if (bytes > s_->memoryLimit - s_->memoryUsed) return systemError(ERROR_NOT_ENOUGH_MEMORY);
  std::vector<std::byte> block;
  reserveLargeBlock(block, bytes);
  block.assign(bytes, (flags & GMEM_ZEROINIT) ? std::byte{0} : kUninitialised);
  return s_->newBlock(std::move(block), (flags & GMEM_MOVEABLE) != 0);
}

Result<std::byte*> Desktop::globalLock(HGLOBAL memory) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GlobalLock")) return *err;
  GlobalBlock* block = s_->liveBlock("GlobalLock", memory);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  if (block->movable && block->data->empty()) return systemError(ERROR_DISCARDED);
  if (block->movable) ++block->locks;
  ++block->lockCalls;
  return block->data->data();
}

Result<bool> Desktop::globalUnlock(HGLOBAL memory) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GlobalUnlock")) return *err;
  GlobalBlock* block = s_->liveBlock("GlobalUnlock", memory);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  if (!block->movable) return false;  // a fixed block counts no locks
  if (block->locks == 0) {
    s_->memoryFaults.push_back(fmt::format("GlobalUnlock({}): block not locked", handleText(memory)));
    return systemError(ERROR_NOT_LOCKED);
  }
  return --block->locks > 0;
}

Result<size_t> Desktop::globalSize(HGLOBAL memory) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GlobalSize")) return *err;
  GlobalBlock* block = s_->liveBlock("GlobalSize", memory);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  return block->data->size();
}

Result<void> Desktop::globalFree(HGLOBAL memory) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GlobalFree")) return *err;
  GlobalBlock* block = s_->liveBlock("GlobalFree", memory);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  if (block->clipboardOwned) {
    s_->memoryFaults.push_back(fmt::format("GlobalFree({}): the clipboard owns this block", handleText(memory)));
    return systemError(ERROR_INVALID_HANDLE);
  }
  s_->freeBlock(memory, false);
  return ok();
}

Result<UINT> Desktop::dragQueryFile(HDROP drop, UINT index, std::span<char16_t> buffer) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("DragQueryFileW")) return *err;
  GlobalBlock* block = s_->liveBlock("DragQueryFileW", drop);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  // A block still locked may be written between two calls: it is read each time.
  if (block->droppedAt != block->lockCalls || block->locks > 0) {
    auto parsed = parseFileDrop(*block->data);
    if (!parsed) return Error::withCause(parsed.error().text(), systemError(ERROR_INVALID_DATA));
    block->dropped = std::move(*parsed);
    block->droppedAt = block->lockCalls;
  }
  const std::vector<std::u16string>& paths = block->dropped;
  if (index == kDragQueryCount) return static_cast<UINT>(paths.size());
  if (index >= paths.size()) return 0u;
  const std::u16string& path = paths[index];
  if (buffer.empty()) return static_cast<UINT>(path.size());
  size_t n = std::min(path.size(), buffer.size() - 1);
  std::copy_n(path.begin(), n, buffer.begin());
  buffer[n] = u'\0';
  return static_cast<UINT>(n);
}

}  // namespace vrel::win
