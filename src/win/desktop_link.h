// A program's end of its computer's desktop host (win/desktop_host.h). The program's desktop
// keeps what lives in a process (threads and queues, window and hook procedures, global
// memory, Raw Input buffers) and asks the host for what the computer's programs share. The
// host hands back hook calls, posted messages, WinEvents and Raw Input for the program's
// threads; a reader thread puts them where the program's threads find them.
//
// No call of the link may be made under the desktop's lock, except answerHook, threadIdle,
// clipboardBlock and clipboardClosed: the reader needs that lock to deliver the host's frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/result.h"
#include "win/desktop_calls.h"

namespace vrel::win {

struct DesktopState;
struct DropSpot;
struct TargetCall;
struct WindowEntry;
struct WinEventEntry;

// Set to a desktop host's folder, it makes every program of this stand-in attach its
// process's desktop to that host.
inline constexpr const char* kDesktopHostVariable = "VREL_WIN_DESKTOP";
// The socket in the host's folder where programs attach.
inline constexpr const char* kProgramsSocketName = "programs.sock";

class DesktopLink {
 public:
  static Result<std::unique_ptr<DesktopLink>> connect(Desktop& desktop, DesktopState& state, const std::string& folder);
  // Leaves the host: what the program had there goes, as when its process ends.
  ~DesktopLink();
  DesktopLink(const DesktopLink&) = delete;
  DesktopLink& operator=(const DesktopLink&) = delete;

  template <auto M, typename... A>
  typename SharedCall<M>::Return call(A&&... args) {
    return SharedCall<M>::forward(
        [&](const auto& fill) { return request(sharedCallOp<M>(), fill); }, std::forward<A>(args)...);
  }

  Result<void> addHook(HHOOK hook, int type);
  Result<void> removeHook(HHOOK hook);
  Result<void> addWindow(const WindowEntry& window);
  // The window's place, size, visibility, styles and title after a change.
  Result<void> updateWindow(const WindowEntry& window);
  // A drag this program runs, as it starts and as it ends, listed among the computer's drags;
  // `id` tells this program's drags apart.
  Result<void> reportDrag(uint64_t id, const DragRecord& drag);
  Result<void> removeWindow(HWND hwnd);
  Result<void> addWinEvent(const WinEventEntry& hook);
  Result<void> removeWinEvent(HWINEVENTHOOK hook);
  Result<void> registerRaw(std::span<const RAWINPUTDEVICE> devices);
  Result<void> postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // The sequence number that the set made.
  Result<DWORD> setClipboardData(UINT format, std::span<const std::byte> bytes);
  struct ClipboardRead {
    DWORD sequence = 0;
    DWORD setAt = 0;  // the set that made the format's bytes
    std::optional<std::vector<std::byte>> bytes;  // none: they are the ones held for `setAt`
  };
  // The format's bytes, unless they are those the program holds for the set `heldSetAt`.
  Result<ClipboardRead> getClipboardData(UINT format, DWORD heldSetAt);
  // Under the desktop's lock: the bytes this program handed to the clipboard for a format, and
  // the set that took them; kept until it closes the clipboard.
  void keepOwnClipboardData(UINT format, DWORD setAt, std::shared_ptr<std::vector<std::byte>> data);
  std::pair<DWORD, std::shared_ptr<std::vector<std::byte>>> ownClipboardData(UINT format) const;
  void forgetOwnClipboardData() { ownClipboardData_.clear(); }
  // Under the desktop's lock: the program's clipboard block holding `data`, the same one for
  // the same format while the clipboard's content stays and it is open, as Windows hands out.
  HGLOBAL clipboardBlock(UINT format, DWORD sequence, std::shared_ptr<std::vector<std::byte>> data);
  // Under the desktop's lock, once the program closed the clipboard: the blocks it read are the
  // system's to free, as Windows lets it (a handle read is not to be used after the close), and
  // the bytes it handed over are no longer kept for reading them back. A text of megabytes
  // would otherwise stay in the program as long as the clipboard holds it.
  void clipboardClosed();
  // Files dropped at the screen point on another program's window: the host hands them to the
  // window, or its nearest parent that takes files, in whichever program it is.
  Result<HWND> dropFiles(HWND window, std::span<const std::u16string> paths, POINT at);
  // Where a drag at the screen point goes, among the computer's windows.
  Result<DropSpot> dropSpot(POINT at);
  // A drag's call on the drop target of another program's window, answered there.
  Result<TargetCall> dropTargetCall(HWND window, const TargetCall& call, std::span<const std::u16string> paths);
  // The result of a host's hook call, once the program's thread ran it.
  void answerHook(DWORD thread, uint64_t callId, LRESULT result);
  // Under the desktop's lock: the thread waits for messages with none left; the host's
  // questions whether it is idle are answered.
  void threadIdle(DWORD thread);
  // Returns once the host has removed what the thread had there, as Windows does before the
  // thread's end is seen.
  void threadEnded(DWORD thread);

 private:
  struct Pending {
    bool done = false;
    std::optional<WirePayload> payload;
  };
  DesktopLink(Desktop& desktop, DesktopState& state, UniqueFd fd) : desktop_(desktop), state_(state), fd_(std::move(fd)) {}
  // Sends a request and waits for its answer's payload; nullopt once the host is gone.
  std::optional<WirePayload> request(uint16_t op, const std::function<void(WireWriter&)>& fill);
  // The same for `thread`, which need not be the calling thread.
  std::optional<WirePayload> request(DWORD thread, uint16_t op, const std::function<void(WireWriter&)>& fill);
  Result<void> requestVoid(HostOp op, const std::function<void(WireWriter&)>& fill);
  bool send(const WireFrame& frame);
  void readLoop();
  void deliver(FrameKind kind, WireReader& in);
  // Under the desktop's lock: queues the thread's held Raw Input.
  void releaseRaw(DWORD thread);
  void answerIdle(uint32_t query);
  // Answers the host's questions about the program's windows (what a control shows, a message
  // sent to one) on a thread of its own: these send messages to the window, which its thread
  // may take only after the reader delivered what it waits for.
  void answerWindowQueries(std::stop_token stop);
  struct DropTargetQuery;
  struct WindowQuery {
    FrameKind kind = FrameKind::kControlQuery;
    uint32_t id = 0;
    HWND window{};
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<DropTargetQuery> drop{};  // kDropTargetQuery
  };

  Desktop& desktop_;
  DesktopState& state_;
  UniqueFd fd_;
  std::mutex writeMu_;
  std::mutex mu_;  // guards what follows
  std::condition_variable cv_;
  uint32_t nextRequest_ = 1;
  std::map<uint32_t, std::shared_ptr<Pending>> pending_;
  bool closed_ = false;
  // Guarded by the desktop's lock: the blocks handed out for the clipboard's content, and the
  // Raw Input messages held back by thread (kRawInput).
  std::map<UINT, std::pair<DWORD, HGLOBAL>> clipboardBlocks_;
  std::map<UINT, std::pair<DWORD, std::shared_ptr<std::vector<std::byte>>>> ownClipboardData_;
  std::map<DWORD, std::vector<MSG>> heldRaw_;
  std::map<DWORD, std::vector<uint32_t>> idleQueries_;  // unanswered, by thread
  std::mutex queriesMu_;  // guards windowQueries_
  std::condition_variable_any queriesCv_;
  std::deque<WindowQuery> windowQueries_;
  std::jthread reader_;
  std::jthread windowQueriesThread_;  // the reader's: started by it at the first question
};

// Attaches `desktop` when kDesktopHostVariable names a host; true when it did. A failure is
// reported on standard error and leaves the desktop in-process.
bool attachFromEnvironment(Desktop& desktop);

}  // namespace vrel::win
