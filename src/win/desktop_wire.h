// The wire between a desktop host and the programs attached to it (win/desktop_host.h): frames
// of a 32-bit little-endian length, a kind byte and a payload of fixed-size fields, texts and
// byte strings prefixed by their 32-bit length. Both ends run on one machine, so fields keep
// the machine's byte order and layout.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

struct WindowEntry;
struct GlobalMemoryState;
struct ControlState;
struct DragRecord;

enum class FrameKind : uint8_t {
  // Program to host.
  kRequest = 1,     // u32 request id, u32 calling thread, u16 op, arguments
  kHookAnswer = 2,  // u64 call id, u32 thread, i64 result
  kMemoryAnswer = 3,  // u32 query id, the global memory (putGlobalMemory)
  kIdleAnswer = 4,    // u32 query id: the thread asked about waits for messages with none left
  kControlAnswer = 5,  // u32 query id, bool found, the control's state (putControlState)
  kSendAnswer = 6,     // u32 query id, bool found, i64 result
  kDropTargetAnswer = 7,  // u32 query id, bool found, the call as the target answered it (TargetCall)
  // Host to program.
  kResponse = 16,  // u32 request id, result
  kHookCall = 17,  // u64 call id, u32 thread, u64 hook, u8 mouse, u64 message, the hook record
  kPost = 18,      // u32 thread, MSG
  kWinEvent = 19,  // u32 thread, u64 hook, u32 event, u64 window, u32 event thread, u32 time
  kRawInput = 20,  // u32 thread, u64 target, u64 handle, bytes: held until released
  kRawRelease = 21,  // u32 thread: its held Raw Input goes to its queue
  kMetrics = 22,     // the screens and pointer speed (putMetrics), whenever they change
  kMemoryQuery = 23,  // u32 query id: the program's global memory, please
  kKeys = 24,         // the key state (KeyStates), whenever it changes
  kDropFiles = 25,    // u32 thread, u64 window, bytes: a file drop block for WM_DROPFILES
  kIdleQuery = 26,    // u32 query id, u32 thread: answer once that thread is idle
  kControlQuery = 27,  // u32 query id, u64 window: what that control of the program shows
  kSendQuery = 28,     // u32 query id, u64 window, u32 message, u64 wParam, i64 lParam: SendMessageW
  kDropTargetQuery = 29,  // u32 query id, u64 window, TargetCall, u32 count, texts: a call on its drop target
};

// Requests other than the shared calls (win/desktop_calls.h), whose ops follow these.
enum class HostOp : uint16_t {
  kAttach = 0,        // u32 process, text image -> u32 thread id base, u64 handle base, metrics, key state
  kAddHook,           // u64 hook, i32 type
  kRemoveHook,        // u64 hook
  kAddWindow,         // the window's facts
  kRemoveWindow,      // u64 window
  kAddWinEvent,       // u64 hook, u32 min, u32 max, u32 process, u32 thread, u32 flags
  kRemoveWinEvent,    // u64 hook
  kRawDevices,        // u32 count, (u16 usage, u32 flags, u64 target)...; flags RIDEV_REMOVE removes
  kSetClipboardData,  // u32 format, bytes -> Result<u32 the sequence number the set made>
  // u32 format, u32 the set the program holds the bytes of (0: none) ->
  // Result<(u32 sequence, u32 the set that made the format's bytes (0: synthesised), bool sent, bytes if sent)>
  kGetClipboardData,
  kPostMessage,       // u64 window, u32 message, u64 wParam, i64 lParam -> Result<void>
  kThreadEnded,       // the calling thread ended -> Result<void>
  kUpdateWindow,      // the window's facts, as kAddWindow
  kDropFiles,         // u64 window, POINT on the screen, u32 count, texts -> Result<u64 the window that took them>
  kDropSpot,          // POINT on the screen -> Result<DropSpot>: where a drag there goes
  kDropTargetCall,    // u64 window, TargetCall, u32 count, texts (the drag's files) -> Result<TargetCall answered>
  kDragRecord,        // u64 the program's drag id, DragRecord: a drag it runs, as it started or ended
  kFirstSharedCall = 32,
};

inline constexpr size_t kMaxFrameBytes = 256 << 20;  // room for a large clipboard image

// A frame's payload as it comes in: bytes, so that a clipboard block at its end can be taken
// out of it as the block's own (WireReader::lastBytes).
using WirePayload = std::vector<std::byte>;

// A frame as it goes out: the fields put, then the bytes that end it, sent from where they lie.
struct WireFrame {
  std::string_view head;
  std::span<const std::byte> tail;
};

class WireWriter {
 public:
  explicit WireWriter(FrameKind kind) {
    buffer_.resize(4);
    put(kind);
  }
  static constexpr size_t kHeaderBytes = 5;  // length and kind

  template <typename T>
    requires std::is_trivially_copyable_v<T>
  void put(const T& value) {
    const size_t at = buffer_.size();
    buffer_.resize(at + sizeof(T));
    std::memcpy(buffer_.data() + at, &value, sizeof(T));
  }
  void put(std::u16string_view text) {
    put(static_cast<uint32_t>(text.size()));
    append(text.data(), text.size() * sizeof(char16_t));
  }
  void put(std::string_view text) {
    put(static_cast<uint32_t>(text.size()));
    append(text.data(), text.size());
  }
  void put(std::span<const std::byte> bytes) {
    put(static_cast<uint32_t>(bytes.size()));
    append(bytes.data(), bytes.size());
  }
  // Byte strings as put(bytes) writes them, but sent from where they lie instead of copied into
  // the frame: a clipboard block of megabytes. `owner` keeps them alive as long as the writer;
  // without it the caller keeps them until the frame is sent. Nothing is put after them.
  void putTail(std::span<const std::byte> bytes, std::shared_ptr<const void> owner = nullptr) {
    put(static_cast<uint32_t>(bytes.size()));
    tail_ = bytes;
    tailOwner_ = std::move(owner);
  }
  void putTexts16(std::span<const std::u16string> texts) {
    put(static_cast<uint32_t>(texts.size()));
    for (const std::u16string& text : texts) put(std::u16string_view(text));
  }
  void putError(const Error& err);

  // The frame, its length filled in.
  WireFrame frame();

 private:
  void append(const void* data, size_t size) { buffer_.append(static_cast<const char*>(data), size); }
  std::string buffer_;
  std::span<const std::byte> tail_;
  std::shared_ptr<const void> tailOwner_;
};

// A flag travels as the one byte of its bool.
static_assert(sizeof(bool) == 1);
template <typename T>
inline constexpr bool kIsFlags = false;
template <size_t N>
inline constexpr bool kIsFlags<std::array<bool, N>> = true;

// Reads a frame's payload; a read past its end, or a flag byte other than 0 or 1, yields zeros
// and marks the reader failed: the record is malformed.
class WireReader {
 public:
  explicit WireReader(std::string_view payload) : rest_(payload) {}
  // A reader that may take the payload's last bytes out of it.
  explicit WireReader(WirePayload& payload)
      : rest_(reinterpret_cast<const char*>(payload.data()), payload.size()), payload_(&payload) {}

  // A bool, or an array of them, is read flag by flag: a bool may hold no byte but 0 and 1.
  // Other types hold no bool.
  template <typename T>
    requires std::is_trivially_copyable_v<T>
  T get() {
    T value{};
    if constexpr (std::is_same_v<T, bool>) {
      value = flag();
    } else if constexpr (kIsFlags<T>) {
      for (bool& f : value) f = flag();
    } else if (rest_.size() < sizeof(T)) {
      fail();
    } else {
      std::memcpy(&value, rest_.data(), sizeof(T));
      rest_.remove_prefix(sizeof(T));
    }
    return value;
  }
  std::u16string text16();
  // Read while the frame holds them: the count alone reserves nothing.
  std::vector<std::u16string> texts16();
  std::string text();
  std::vector<std::byte> bytes();
  // The byte string that ends the payload, as bytes() reads it. Taken out of a payload this
  // reader was given, instead of copied: a clipboard block of megabytes. Nothing is read after.
  std::vector<std::byte> lastBytes();
  Error error();
  bool failed() const { return failed_; }

 private:
  bool flag();
  void fail() {
    failed_ = true;
    rest_ = {};
  }
  std::string_view take(size_t size);
  std::string_view rest_;
  WirePayload* payload_ = nullptr;
  bool failed_ = false;
};

// A window's facts as a program tells them to the host (its procedure stays behind).
void putWindow(WireWriter& w, const WindowEntry& window);
WindowEntry getWindow(WireReader& r);

// A drag a program ran, with its calls on drop targets.
void putDragRecord(WireWriter& w, const DragRecord& drag);
DragRecord getDragRecord(WireReader& r);

// The screens (their full rectangles, work areas and DPIs) and the pointer speed.
struct ScreenMetrics {
  std::vector<RECT> monitors;
  std::vector<RECT> workAreas;
  std::vector<UINT> dpis;
  UINT mouseSpeed = 10;
};
void putMetrics(WireWriter& w, const ScreenMetrics& metrics);
// False for a malformed record or one without monitor.
bool getMetrics(WireReader& r, ScreenMetrics& metrics);

void putGlobalMemory(WireWriter& w, const GlobalMemoryState& memory);
GlobalMemoryState getGlobalMemory(WireReader& r);

void putControlState(WireWriter& w, const ControlState& control);
ControlState getControlState(WireReader& r);

// Sends what one call takes of the frame from byte `from` on: the bytes sent, or -1 and errno.
ssize_t sendFrameFrom(int fd, const WireFrame& frame, size_t from, int flags);
// Writes one whole frame; false when the peer is gone. Callers serialise their writes.
bool writeFrame(int fd, const WireFrame& frame);
// Reads one frame: its kind and payload. An error at the end of the stream or on a frame
// longer than kMaxFrameBytes.
Result<std::pair<FrameKind, WirePayload>> readFrame(int fd);

}  // namespace vrel::win
