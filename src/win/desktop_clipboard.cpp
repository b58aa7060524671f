// The simulated desktop's clipboard. Its state belongs to the desktop, one per simulated
// computer; a program's global memory blocks hand their bytes over to it and take them back
// through blocks the clipboard owns (desktop_memory.cpp).
#include <fmt/format.h>

#include <algorithm>

#include "win/code_page.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"

namespace vrel::win {

DWORD DesktopState::clipboardOpener() {
  if (clipboard.openUntil && std::chrono::steady_clock::now() >= *clipboard.openUntil) {
    clipboard.openThread = 0;
    clipboard.openWindow = kNoWindow;
    clipboard.openUntil.reset();
  }
  return clipboard.openThread;
}

Result<void> DesktopState::openClipboardBy(DWORD thread, HWND window) {
  if (window != kNoWindow && !windows.contains(window)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  DWORD opener = clipboardOpener();
  // The thread that has it open may open it again, as on Windows; any other is refused.
  if (opener != 0 && opener != thread) return systemError(ERROR_ACCESS_DENIED);
  clipboard.openThread = thread;
  clipboard.openWindow = window;
  return ok();
}

Result<void> DesktopState::closeClipboardBy(DWORD thread) {
  if (thread == 0 || clipboardOpener() != thread) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  clipboard.openThread = 0;
  clipboard.openWindow = kNoWindow;
  clipboard.openUntil.reset();
  clipboard.ownerless = false;
  clipboardClosedCv.notify_all();
  // Windows offers CF_UNICODETEXT made from CF_TEXT once the writer closes, so that a reader
  // of Unicode text gets what an older program copied. It synthesises other text and bitmap
  // formats too; our programs read only this one from content they did not write themselves.
  auto has = [&](UINT format) { return clipboardEntry(format) != nullptr; };
  if (has(CF_TEXT) && !has(CF_UNICODETEXT)) clipboard.entries.push_back(ClipboardEntry{CF_UNICODETEXT, nullptr, {}, true, 0});
  return ok();
}

Result<void> DesktopState::emptyClipboardBy(DWORD thread) {
  if (thread == 0 || clipboardOpener() != thread) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  for (const ClipboardEntry& e : clipboard.entries) freeBlock(e.block, true);
  clipboard.entries.clear();
  clipboard.owner = clipboard.openWindow;
  clipboard.ownerless = clipboard.openWindow == kNoWindow;
  // Past 0xFFFFFFFF the number goes on at 1: 0 tells a caller that access was refused.
  if (++clipboard.sequence == 0) clipboard.sequence = 1;
  return ok();
}

Result<void> DesktopState::setClipboardDataBy(DWORD thread, UINT format, std::shared_ptr<std::vector<std::byte>> data,
                                              HGLOBAL block) {
  if (thread == 0 || clipboardOpener() != thread) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  if (format == 0) return systemError(ERROR_INVALID_PARAMETER);
  // Documented: an EmptyClipboard by an opener without window leaves no owner to set data.
  if (clipboard.ownerless) return systemError(ERROR_ACCESS_DENIED);
  // What was synthesised for readers is made again at close from what is there then.
  std::erase_if(clipboard.entries, [&](const ClipboardEntry& e) {
    if (e.synthesized) freeBlock(e.block, true);
    return e.synthesized;
  });
  if (++clipboard.sequence == 0) clipboard.sequence = 1;
  ClipboardEntry entry{format, std::move(data), block, false, clipboard.sequence};
  if (ClipboardEntry* old = clipboardEntry(format)) {
    freeBlock(old->block, true);
    *old = std::move(entry);
  } else {
    clipboard.entries.push_back(std::move(entry));
  }
  return ok();
}

void DesktopState::releaseClipboardOf(DWORD thread) {
  if (thread != 0 && clipboardOpener() == thread) (void)closeClipboardBy(thread);
}

ClipboardEntry* DesktopState::clipboardEntry(UINT format) {
  auto it = std::find_if(clipboard.entries.begin(), clipboard.entries.end(),
                         [&](const ClipboardEntry& e) { return e.format == format; });
  return it == clipboard.entries.end() ? nullptr : &*it;
}

const std::vector<std::byte>& DesktopState::renderClipboardEntry(ClipboardEntry& entry) {
  if (!entry.data) {
    // Only CF_UNICODETEXT is synthesised, from CF_TEXT (closeClipboardBy).
    entry.data = std::make_shared<std::vector<std::byte>>(
        unicodeTextBytes(fromAnsiCodePage(*clipboardEntry(CF_TEXT)->data)));
  }
  return *entry.data;
}

// The program's calls.

Result<void> Desktop::openClipboard(HWND newOwner) {
  if (link_) return link_->call<&Desktop::openClipboard>(newOwner);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("OpenClipboard")) return *err;
  return s_->openClipboardBy(s_->current(*this).id, newOwner);
}

Result<void> Desktop::closeClipboard() {
  if (link_) {
    TRY(link_->call<&Desktop::closeClipboard>());
    std::lock_guard lock(s_->mu);
    link_->clipboardClosed();
    return ok();
  }
  std::function<void()> closed;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("CloseClipboard")) return *err;
    TRY(s_->closeClipboardBy(s_->current(*this).id));
    closed = s_->clipboardClosedSink;
  }
  if (closed) closed();
  return ok();
}

Result<void> Desktop::emptyClipboard() {
  if (link_) {
    TRY(link_->call<&Desktop::emptyClipboard>());
    std::lock_guard lock(s_->mu);
    link_->forgetOwnClipboardData();  // what the program handed over is gone
    return ok();
  }
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("EmptyClipboard")) return *err;
  return s_->emptyClipboardBy(s_->current(*this).id);
}

Result<HGLOBAL> Desktop::setClipboardData(UINT format, HGLOBAL memory) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("SetClipboardData")) return *err;
  DWORD thread = s_->current(*this).id;
  // An attached program's clipboard is the host's, which checks who has it open.
  if (!link_ && s_->clipboardOpener() != thread) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  if (memory == HGLOBAL{}) return systemError(ERROR_INVALID_PARAMETER);
  GlobalBlock* block = s_->liveBlock("SetClipboardData", memory);
  if (block == nullptr) return systemError(ERROR_INVALID_HANDLE);
  const std::string handle = fmt::format("{:#x}", static_cast<uint64_t>(memory));
  if (block->clipboardOwned) {
    s_->memoryFaults.push_back(fmt::format("SetClipboardData({}): the clipboard owns this block already", handle));
    return systemError(ERROR_INVALID_HANDLE);
  }
  const bool movable = block->movable;
  if (link_) {
    std::shared_ptr<std::vector<std::byte>> data = block->data;
    lock.unlock();
    const DWORD setAt = TRY(link_->setClipboardData(format, *data));
    lock.lock();
    // The bytes now live at the host: the block is the system's, as after any hand-over, and
    // a later use of it is a fault. Reading the format back needs no copy from the host.
    link_->keepOwnClipboardData(format, setAt, std::move(data));
    s_->freeBlock(memory, true);
  } else {
    TRY(s_->setClipboardDataBy(thread, format, block->data, memory));
    block->clipboardOwned = true;
  }
  // Windows documents movable memory for the clipboard; fixed memory happens to work there.
  if (!movable) {
    s_->memoryFaults.push_back(fmt::format("SetClipboardData({}): a fixed block; the clipboard takes movable ones", handle));
  }
  return memory;
}

Result<HGLOBAL> Desktop::getClipboardData(UINT format) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("GetClipboardData")) return *err;
  if (link_) {
    auto [heldSetAt, held] = link_->ownClipboardData(format);
    lock.unlock();
    DesktopLink::ClipboardRead read = TRY(link_->getClipboardData(format, heldSetAt));
    lock.lock();
    auto data = read.bytes ? std::make_shared<std::vector<std::byte>>(std::move(*read.bytes)) : std::move(held);
    return link_->clipboardBlock(format, read.sequence, std::move(data));
  }
  if (s_->clipboardOpener() != s_->current(*this).id) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  ClipboardEntry* entry = s_->clipboardEntry(format);
  // Windows sets no error for a format that is not there.
  if (entry == nullptr) return systemError(ERROR_SUCCESS);
  s_->renderClipboardEntry(*entry);
  if (entry->block == HGLOBAL{}) entry->block = s_->newClipboardBlock(entry->data);
  return entry->block;
}

bool Desktop::isClipboardFormatAvailable(UINT format) {
  if (link_) return link_->call<&Desktop::isClipboardFormatAvailable>(format);
  std::lock_guard lock(s_->mu);
  if (s_->failure("IsClipboardFormatAvailable")) return false;
  return s_->clipboardEntry(format) != nullptr;
}

Result<UINT> Desktop::enumClipboardFormats(UINT format) {
  if (link_) return link_->call<&Desktop::enumClipboardFormats>(format);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("EnumClipboardFormats")) return *err;
  if (s_->clipboardOpener() != s_->current(*this).id) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
  const auto& entries = s_->clipboard.entries;
  if (format == 0) return entries.empty() ? 0u : entries.front().format;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ClipboardEntry& e) { return e.format == format; });
  if (it == entries.end() || std::next(it) == entries.end()) return 0u;
  return std::next(it)->format;
}

Result<int> Desktop::countClipboardFormats() {
  if (link_) return link_->call<&Desktop::countClipboardFormats>();
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("CountClipboardFormats")) return *err;
  return static_cast<int>(s_->clipboard.entries.size());
}

DWORD Desktop::getClipboardSequenceNumber() {
  if (link_) return link_->call<&Desktop::getClipboardSequenceNumber>();
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetClipboardSequenceNumber")) return 0;
  return s_->clipboard.sequence;
}

Result<UINT> Desktop::registerClipboardFormat(std::u16string_view name) {
  if (link_) return link_->call<&Desktop::registerClipboardFormat>(name);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegisterClipboardFormatW")) return *err;
  return s_->registerName(name);
}

Result<std::u16string> Desktop::getClipboardFormatName(UINT format) {
  if (link_) return link_->call<&Desktop::getClipboardFormatName>(format);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetClipboardFormatNameW")) return *err;
  if (format > 0xFFFF) return systemError(ERROR_INVALID_PARAMETER);
  auto it = s_->atomNames.find(static_cast<ATOM>(format));
  if (it == s_->atomNames.end()) return systemError(ERROR_INVALID_PARAMETER);
  return it->second;
}

HWND Desktop::getClipboardOwner() {
  if (link_) return link_->call<&Desktop::getClipboardOwner>();
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetClipboardOwner")) return kNoWindow;
  return s_->clipboard.owner;
}

}  // namespace vrel::win
