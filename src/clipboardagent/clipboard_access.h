// The agent's clipboard primitives: opening the clipboard with retries, plain text with the
// clipboard marker beside it, and bytes moved between the clipboard and movable global memory.
// Main thread only; the clipboard is open only inside one operation and closed before it
// returns, and every global memory block the agent allocates is freed unless the clipboard
// took it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "clipboardagent/tracing.h"
#include "win/program_desktop.h"

namespace vrel::clipboardagent {

inline constexpr std::string_view kMarkerFormatName = "VrelDariroClipboardOriginV1";
inline constexpr size_t kMaxTextBytes = 4'194'304;         // UTF-8
inline constexpr size_t kMaxTextGlobalBytes = 0x800002;    // 4 Mi UTF-16 units and the NUL
inline constexpr size_t kMaxMarkerBytes = 512;             // UTF-8, when written
inline constexpr size_t kMaxMarkerGlobalBytes = 2048;      // when read
inline constexpr int kOpenAttempts = 8;

// Error texts.
inline constexpr std::string_view kErrClipboardBusy = "presse-papiers Windows occupé";
inline constexpr std::string_view kErrInvalidSize = "taille clipboard invalide";
inline constexpr std::string_view kErrInvalidText = "texte clipboard invalide";
inline constexpr std::string_view kErrInvalidMarker = "marqueur clipboard invalide";
inline constexpr std::string_view kErrImageExceedsLimit = "clipboard image exceeds limit";
inline constexpr std::string_view kErrFormatUnavailable = "clipboard format unavailable";

// The clipboard stayed open in another program through every attempt: worth another try.
inline constexpr ErrorKind kClipboardBusy{"clipboard busy"};
// A clipboard text or block over the limits of its read: reported once, not read again.
inline constexpr ErrorKind kClipboardTooLarge{"clipboard content too large"};

// The text read of the clipboard poll.
struct TextRead {
  bool found = false;  // CF_UNICODETEXT was offered
  std::string text;    // UTF-8
  std::string marker;
};

// Closes the clipboard that an operation opened, on every way out or earlier by close().
class ClipboardSession {
 public:
  explicit ClipboardSession(Tracer& tracer) : tracer_(tracer) {}
  ~ClipboardSession() { close(); }
  ClipboardSession(const ClipboardSession&) = delete;
  ClipboardSession& operator=(const ClipboardSession&) = delete;
  void close() {
    if (open_) (void)tracer_.closeClipboard();
    open_ = false;
  }

 private:
  Tracer& tracer_;
  bool open_ = true;
};

// Blocks for one write, each meant for one format; those the clipboard did not take are freed
// when the write ends.
class GlobalBlocks {
 public:
  explicit GlobalBlocks(win::ProgramDesktop& desktop) : desktop_(desktop) {}
  ~GlobalBlocks() {
    for (const auto& [format, block] : blocks_) {
      if (!taken_.contains(format)) (void)desktop_.globalFree(block);
    }
  }
  GlobalBlocks(const GlobalBlocks&) = delete;
  GlobalBlocks& operator=(const GlobalBlocks&) = delete;

  // An id of 0 or one that has its block already cannot take another.
  Result<void> add(win::UINT format, Result<win::HGLOBAL> block) {
    const win::HGLOBAL handle = TRY(std::move(block));
    if (format == 0 || has(format)) {
      (void)desktop_.globalFree(handle);
      return Error(std::string(kErrFormatUnavailable));
    }
    blocks_.emplace_back(format, handle);
    return ok();
  }
  bool has(win::UINT format) const {
    return std::any_of(blocks_.begin(), blocks_.end(), [&](const auto& b) { return b.first == format; });
  }
  const std::vector<std::pair<win::UINT, win::HGLOBAL>>& all() const { return blocks_; }
  // The clipboard owns the format's block from now on.
  void taken(win::UINT format) { taken_.insert(format); }

 private:
  win::ProgramDesktop& desktop_;
  std::vector<std::pair<win::UINT, win::HGLOBAL>> blocks_;
  std::set<win::UINT> taken_;
};

class ClipboardAccess {
 public:
  // Waits between open attempts; the agent sleeps on its clock, tests record.
  using Sleep = std::function<void(Duration)>;

  ClipboardAccess(win::ProgramDesktop& desktop, Tracer& tracer, win::HWND window, win::UINT markerFormat, Sleep sleep)
      : desktop_(desktop), tracer_(tracer), window_(window), markerFormat_(markerFormat), sleep_(std::move(sleep)) {}

  // Up to kOpenAttempts attempts, waiting 15 ms plus 10 ms for each earlier one after each
  // failure (400 ms in all); then "presse-papiers Windows occupé: <the last system message>",
  // of kind kClipboardBusy.
  Result<void> openClipboard();
  // Closes the session of a write of the agent's, which emptied the clipboard: the sequence
  // number the write left, which the agent takes as its own. A later number still counts while
  // the clipboard stays the agent's (the system may count the close itself, as Wine does);
  // once another program took it over, its copy, made the moment the clipboard closed, is not
  // the write's and is reported.
  win::DWORD closeAfterWrite(ClipboardSession& session);

  // The text on the clipboard with its marker. A text over the limits fails with
  // kClipboardTooLarge; any other failure (busy clipboard, a block that cannot be read) is
  // worth another try.
  Result<TextRead> readClipboard();

  // The text of one format, the clipboard open: UTF-16 up to the first NUL (or the block's
  // end), an unpaired surrogate read as U+FFFD.
  Result<std::string> readGlobalUTF16(win::UINT format, size_t maxBytes);

  // The marker beside the current content, "" when there is none; the clipboard open.
  std::string clipboardMarkerValue();

  // Puts the text and its marker on the clipboard; `addMore`, when given, adds formats after
  // them while the clipboard is still open, and its failure is the write's. With an expected
  // sequence number the clipboard must still have it once open. The sequence number the write
  // left (closeAfterWrite).
  Result<win::DWORD> writeClipboard(std::string_view text, std::string_view marker,
                              const std::function<Result<void>()>& addMore = {},
                              std::optional<uint64_t> expectedSequence = std::nullopt);

  // Movable global memory holding the text as NUL-terminated UTF-16.
  Result<win::HGLOBAL> allocUTF16(std::string_view text);
  // A copy of the bytes of one format, the clipboard open; a block of 0 bytes or more than
  // `maximum` gives "clipboard image exceeds limit".
  Result<std::string> globalBytes(win::UINT format, size_t maximum);
  // Movable global memory holding the bytes.
  Result<win::HGLOBAL> allocBytes(std::string_view bytes);
  // The size of one format's block, the clipboard open, bounded as globalBytes.
  Result<size_t> globalSize(win::UINT format, size_t maximum);
  // Movable global memory holding a copy of one format's bytes, the clipboard open, bounded as
  // globalBytes.
  Result<win::HGLOBAL> copyGlobal(win::UINT format, size_t maximum);

 private:
  // Frees a block the clipboard did not take; a failure leaves nothing more to do.
  void release(win::HGLOBAL memory);
  struct Block {
    win::HGLOBAL handle{};
    size_t size = 0;
  };
  // One format's block, the clipboard open; 0 bytes or more than `maximum` gives "clipboard
  // image exceeds limit".
  Result<Block> boundedBlock(win::UINT format, size_t maximum);

  win::ProgramDesktop& desktop_;
  Tracer& tracer_;
  win::HWND window_;
  win::UINT markerFormat_;
  Sleep sleep_;
};

}  // namespace vrel::clipboardagent
