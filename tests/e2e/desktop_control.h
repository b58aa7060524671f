// A client of a running program's simulated desktop control endpoint: one request line out,
// one answer line back. The process-level tests and the demo drive a node's desktop with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/lines.h"
#include "base/pipe.h"
#include "base/process.h"

namespace vrel::e2e {

class DesktopControl {
 public:
  static Result<DesktopControl> connect(const std::string& socketPath);

  // Sends one request object; the answer, or an error with its "error" text when "ok" is false.
  Result<json::Value> call(const std::string& request);

  struct Point {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
  };
  Result<Point> cursor();
  // The virtual keys that are down.
  Result<std::vector<int64_t>> keysDown();
  // The records injected so far: {"type":"mouse"|"keyboard", ...}.
  Result<std::vector<json::Value>> injected();

  // What another program puts on the clipboard when a person copies there; empty parts are
  // left out. Set in the order files, bitmap, HTML, text.
  struct Copy {
    std::vector<std::string> files{};
    std::string dib{};   // the bytes of a CF_DIB
    std::string html{};  // a fragment, as a browser offers it
    std::string text{};
    uint32_t pid = 0;   // the copying program; 0: the stand-in's default one
    std::string image{};  // its program path
    // How long the program retries a clipboard that another program (an agent reading the
    // last copy, say) holds open, as programs do.
    std::chrono::milliseconds patience{10'000};
  };
  Result<void> copy(const Copy& what);
  // A person copying `text` alone.
  Result<void> copyText(std::string text);
  // Another program keeps the clipboard open for `duration`, or until releaseClipboard (0).
  Result<void> holdClipboard(std::chrono::milliseconds duration = {});
  Result<void> releaseClipboard();

  // What a person would find on the clipboard.
  struct ClipboardFormat {
    uint32_t format = 0;
    std::string name;
    uint64_t size = 0;
    bool synthesized = false;
  };
  struct Clipboard {
    uint32_t sequence = 0;
    uint32_t ownerPid = 0;
    bool open = false;
    std::vector<ClipboardFormat> formats;  // in publication order
    std::optional<std::string> text;
    std::optional<std::string> html;  // the CF_HTML text
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> filesError;  // a malformed drop
  };
  Result<Clipboard> clipboard();
  // Its sequence, owner and whether a program has it open, without the content.
  Result<Clipboard> clipboardState();
  // The bytes of one format on the clipboard.
  Result<std::string> clipboardData(uint32_t format);

  // The program's global memory: blocks it still has to free, and its misuses. At a desktop
  // host, `pid` names an attached program; 0 asks the endpoint's own process.
  struct GlobalMemory {
    uint64_t programBlocks = 0;
    uint64_t clipboardBlocks = 0;
    std::vector<std::string> faults;
  };
  Result<GlobalMemory> globalMemory(uint32_t pid = 0);

  // A window of another program: a top-level one of process `pid` running `image`, or with
  // `parent` a child of that window.
  struct Window {
    std::string className{};
    uint32_t pid = 0;
    std::string image{};
    uint64_t parent = 0;
    std::vector<int32_t> rect{};  // left, top, right, bottom; empty: the stand-in's default
    bool acceptFiles = false;
  };
  Result<uint64_t> createWindow(const Window& window);
  // A program starts a drag of `files` (DoDragDrop) and the answer comes when it ends: whether
  // the files were dropped on a window that took them, and which.
  struct DragDrop {
    bool dropped = false;
    bool copied = false;
    uint64_t window = 0;
  };
  Result<DragDrop> dragDrop(const std::vector<std::string>& files);
  // The person drags `files` from the file explorer, from where the cursor is, with the left
  // button the test pressed: the drag follows the pointer until the button comes up there.
  Result<void> startFileDrag(const std::vector<std::string>& files);
  // The drags run on the desktop, oldest first: the calls each made on drop targets, and how
  // it ended.
  struct DropCall {
    std::string method;  // "DragEnter", "DragOver", "DragLeave" or "Drop"
    uint64_t window = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t keys = 0;
    uint32_t effect = 0;  // the target's answer
    uint32_t result = 0;
  };
  struct Drag {
    uint32_t thread = 0;
    bool person = false;
    bool ended = false;
    uint32_t result = 0;  // DRAGDROP_S_DROP 0x40100 or DRAGDROP_S_CANCEL 0x40101 once ended
    uint32_t effect = 0;
    uint64_t window = 0;  // the window that took the drop; 0 for none
    std::vector<DropCall> calls;
  };
  Result<std::vector<Drag>> drags();
  Result<void> setForeground(uint64_t window);
  // The keyboard focus of the window's thread.
  Result<void> setFocus(uint64_t window);
  // The GUI_* flags of the window's thread (a menu open: GUI_INMENUMODE 4).
  Result<void> setGuiThreadFlags(uint64_t window, uint32_t flags);

 private:
  DesktopControl(std::unique_ptr<PipeReader> reader, std::unique_ptr<PipeWriter> writer)
      : reader_(std::move(reader)), writer_(std::move(writer)), lines_(std::make_unique<LineReader>(*reader_, kMaxAnswerBytes)) {}

  // Room for the bytes of a clipboard format.
  static constexpr size_t kMaxAnswerBytes = 64 << 20;
  std::unique_ptr<PipeReader> reader_;
  std::unique_ptr<PipeWriter> writer_;
  std::unique_ptr<LineReader> lines_;
};

// The desktop host `program` of one computer serving `folder` (made when missing), once it is
// ready; started before the computer's programs, it ends with the process returned.
Result<Process> startDesktopHost(const std::string& program, const std::string& folder);
// The control endpoint of the desktop host serving `folder`.
std::string desktopControlSocket(const std::string& folder);

// The integer under `key` of an object, or nullopt.
std::optional<int64_t> integerOf(const json::Value& v, std::string_view key);

}  // namespace vrel::e2e
