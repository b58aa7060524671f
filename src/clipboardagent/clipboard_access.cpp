#include "clipboardagent/clipboard_access.h"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/block_reuse.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "clipboardagent/agent.h"
#include "win/constants.h"

namespace vrel::clipboardagent {
Result<void> ClipboardAccess::openClipboard() {
  std::optional<Error> last;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    auto opened = tracer_.openClipboard(window_);
    if (opened) return ok();
    last = opened.error();
    sleep_(15ms + attempt * 10ms);
  }
  return Error::of(kClipboardBusy, fmt::format("{}: {}", kErrClipboardBusy, last->text()), *last);
}

Result<std::string> ClipboardAccess::readGlobalUTF16(win::UINT format, size_t maxBytes) {
  auto handle = tracer_.getClipboardData(format);
  if (!handle) return wrap(handle.error(), "GetClipboardData");
  const size_t size = tracer_.globalSize(*handle).value_or(0);
  if (size == 0) return Error(std::string(kErrInvalidSize));
  if (size > maxBytes) return Error::of(kClipboardTooLarge, std::string(kErrInvalidSize));
  auto memory = desktop_.globalLock(*handle);
  if (!memory) return wrap(memory.error(), "GlobalLock");
  // Converted where the block lies, as a program reads the memory it locked.
  std::u16string_view units(reinterpret_cast<const char16_t*>(*memory), size / 2);
  units = units.substr(0, units.find(u'\0'));
  std::string text = utf16::toUtf8(units);
  (void)desktop_.globalUnlock(*handle);
  if (text.size() > kMaxTextBytes) return Error::of(kClipboardTooLarge, std::string(kErrInvalidText));
  return text;
}

std::string ClipboardAccess::clipboardMarkerValue() {
  if (!desktop_.isClipboardFormatAvailable(markerFormat_)) return {};
  return readGlobalUTF16(markerFormat_, kMaxMarkerGlobalBytes).value_or(std::string());
}

Result<TextRead> ClipboardAccess::readClipboard() {
  TRY(openClipboard());
  ClipboardSession open(tracer_);
  if (!desktop_.isClipboardFormatAvailable(win::CF_UNICODETEXT)) return TextRead{};
  std::string text = TRY(readGlobalUTF16(win::CF_UNICODETEXT, kMaxTextGlobalBytes));
  return TextRead{.found = true, .text = std::move(text), .marker = clipboardMarkerValue()};
}

Result<win::DWORD> ClipboardAccess::writeClipboard(std::string_view text, std::string_view marker,
                                             const std::function<Result<void>()>& addMore,
                                             std::optional<uint64_t> expectedSequence) {
  if (text.size() > kMaxTextBytes || !utf8::valid(text)) return Error(std::string(kErrInvalidText));
  if (marker.size() > kMaxMarkerBytes) return Error(std::string(kErrInvalidMarker));
  // Freed after the clipboard is closed, unless it took them.
  GlobalBlocks blocks(desktop_);
  TRY(blocks.add(win::CF_UNICODETEXT, allocUTF16(text)));
  TRY(blocks.add(markerFormat_, allocUTF16(marker)));
  TRY(openClipboard());
  ClipboardSession open(tracer_);
  if (expectedSequence && *expectedSequence != uint64_t{desktop_.getClipboardSequenceNumber()}) {
    return Error(std::string(kSequenceChanged));
  }
  if (auto emptied = tracer_.emptyClipboard(); !emptied) return wrap(emptied.error(), "EmptyClipboard");
  for (const auto& [format, block] : blocks.all()) {
    if (auto set = tracer_.setClipboardData(format, block); !set) {
      return wrap(set.error(), format == win::CF_UNICODETEXT ? "SetClipboardData text" : "SetClipboardData marker");
    }
    blocks.taken(format);
  }
  if (addMore) TRY(addMore());
  return closeAfterWrite(open);
}

win::DWORD ClipboardAccess::closeAfterWrite(ClipboardSession& session) {
  // Nobody else can change the clipboard while it is open.
  const win::DWORD written = desktop_.getClipboardSequenceNumber();
  session.close();
  const win::DWORD closed = desktop_.getClipboardSequenceNumber();
  // Read after the number: a program that empties the clipboard becomes its owner for good.
  return desktop_.getClipboardOwner() == window_ ? closed : written;
}

Result<win::HGLOBAL> ClipboardAccess::allocUTF16(std::string_view text) {
  // Converted straight into the block, with its terminator: a text of megabytes needs no second
  // buffer of its units.
  const size_t bytes = utf16::unitCount(text) * 2;
  auto handle = desktop_.globalAlloc(win::GMEM_MOVEABLE, bytes + 2);
  if (!handle) return wrap(handle.error(), "GlobalAlloc");
  auto memory = desktop_.globalLock(*handle);
  if (!memory) {
    release(*handle);
    return wrap(memory.error(), "GlobalLock");
  }
  utf16::fromUtf8(text, reinterpret_cast<char16_t*>(*memory));
  std::memset(*memory + bytes, 0, 2);
  (void)desktop_.globalUnlock(*handle);
  return *handle;
}

Result<ClipboardAccess::Block> ClipboardAccess::boundedBlock(win::UINT format, size_t maximum) {
  const win::HGLOBAL handle = TRY(tracer_.getClipboardData(format));
  const size_t size = tracer_.globalSize(handle).value_or(0);
  if (size == 0 || size > maximum) return Error(std::string(kErrImageExceedsLimit));
  return Block{handle, size};
}

Result<size_t> ClipboardAccess::globalSize(win::UINT format, size_t maximum) {
  return TRY(boundedBlock(format, maximum)).size;
}

Result<std::string> ClipboardAccess::globalBytes(win::UINT format, size_t maximum) {
  const auto [handle, size] = TRY(boundedBlock(format, maximum));
  auto memory = TRY(desktop_.globalLock(handle));
  std::string bytes;
  reserveLargeBlock(bytes, size);
  bytes.assign(reinterpret_cast<const char*>(memory), size);
  (void)desktop_.globalUnlock(handle);
  return bytes;
}

Result<win::HGLOBAL> ClipboardAccess::allocBytes(std::string_view bytes) {
  const win::HGLOBAL handle = TRY(desktop_.globalAlloc(win::GMEM_MOVEABLE, bytes.size()));
  auto memory = desktop_.globalLock(handle);
  if (!memory) {
    release(handle);
    return memory.error();
  }
  std::memcpy(*memory, bytes.data(), bytes.size());
  (void)desktop_.globalUnlock(handle);
  return handle;
}

Result<win::HGLOBAL> ClipboardAccess::copyGlobal(win::UINT format, size_t maximum) {
  const auto [source, size] = TRY(boundedBlock(format, maximum));
  const win::HGLOBAL copy = TRY(desktop_.globalAlloc(win::GMEM_MOVEABLE, size));
  auto from = desktop_.globalLock(source);
  auto to = from ? desktop_.globalLock(copy) : Result<std::byte*>(from.error());
  if (to) std::memcpy(*to, *from, size);
  if (from) (void)desktop_.globalUnlock(source);
  if (!to) {
    release(copy);
    return to.error();
  }
  (void)desktop_.globalUnlock(copy);
  return copy;
}

void ClipboardAccess::release(win::HGLOBAL memory) { (void)desktop_.globalFree(memory); }

}  // namespace vrel::clipboardagent
