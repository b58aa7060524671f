// Another Windows program on the clipboard, for the tests of the shared clipboard under Wine: it
// reads the clipboard as a person's paste reads it (the text as Unicode text, an image as the
// "PNG" format and as a bitmap, files as a file drop taken apart by the shell's own call), and
// puts content there as another program's copy does. It calls the system itself, not through
// our own layer, so that what it reads is what any program would. Its steps come from its
// arguments (Wine cannot read a Linux pipe); files are named as Windows names them (Z: for the
// Linux file system).
//
// vrel-wine-clipboard paste <folder>
//   sequence <n>
//   format <id> <name>     every format, in the clipboard's order (no name for a predefined one)
//   text <bytes>           CF_UNICODETEXT, written as UTF-8 to <folder>\text.txt
//   png <bytes>            the registered "PNG", written to <folder>\image.png
//   dib <bytes>            CF_DIB, written to <folder>\image.dib
//   file <path>            each file of the CF_HDROP, by DragQueryFileW
//   marker <text>          the shared clipboard's origin marker
//   pasted
// vrel-wine-clipboard copy-text <file>       the UTF-8 text of <file> as CF_UNICODETEXT
// vrel-wine-clipboard copy-image <file>      the bitmap of <file> (a CF_DIB) as a drawing program copies one
// vrel-wine-clipboard copy-files <path>...   a file drop, as the file explorer copies files
//   copied <sequence>
// vrel-wine-clipboard watch <seconds>        the clipboard's changes for that long, its sequence
//                                            looked at every millisecond, as a paste would see them
//   watching
//   changed <sequence> text <bytes>          once the new content can be read (0 bytes: no text)
// On failure: failed <step>: <error>, and exit code 1.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files.h"
#include "base/result.h"
#include "base/utf16.h"
#include "base/utf8_path.h"

namespace vrel::interop {
namespace {

constexpr const wchar_t* kMarkerFormat = L"VrelDariroClipboardOriginV1";
// The agent may hold the clipboard while it reads a copy: programs try again for a while.
constexpr auto kOpenPatience = std::chrono::seconds(10);
constexpr size_t kMaxFileBytes = 256u << 20;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Error systemFailure(const std::string& call) {
  return Error(call + " failed: error " + std::to_string(::GetLastError()));
}

// The clipboard open for this program, closed at the end of the scope.
class OpenClipboard {
 public:
  static Result<OpenClipboard> open(HWND owner) {
    const auto until = std::chrono::steady_clock::now() + kOpenPatience;
    while (!::OpenClipboard(owner)) {
      if (std::chrono::steady_clock::now() > until) return systemFailure("OpenClipboard");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return OpenClipboard();
  }
  OpenClipboard(OpenClipboard&& other) noexcept : open_(std::exchange(other.open_, false)) {}
  OpenClipboard(const OpenClipboard&) = delete;
  ~OpenClipboard() {
    if (open_) ::CloseClipboard();
  }

 private:
  OpenClipboard() = default;
  bool open_ = true;
};

// The bytes of a clipboard format, or nullopt when it is not there.
std::optional<std::string> bytesOf(UINT format) {
  const HANDLE data = ::GetClipboardData(format);
  if (data == nullptr) return std::nullopt;
  const void* locked = ::GlobalLock(data);
  if (locked == nullptr) return std::nullopt;
  std::string bytes(static_cast<const char*>(locked), ::GlobalSize(data));
  ::GlobalUnlock(data);
  return bytes;
}

// UTF-16 text up to its first null, as UTF-8.
std::string textOf(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  if (const size_t end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
  return utf16::toUtf8(units);
}

std::string formatName(UINT format) {
  wchar_t name[256];
  const int n = ::GetClipboardFormatNameW(format, name, 256);
  return n > 0 ? utf16::toUtf8(std::u16string(reinterpret_cast<const char16_t*>(name), n)) : std::string();
}

Result<void> keep(const std::string& folder, const std::string& name, const std::string& bytes) {
  return replaceFile(pathInFolder(folder, name), bytes);
}

Result<void> paste(const std::string& folder) {
  OpenClipboard clipboard = TRY(OpenClipboard::open(nullptr));
  say("sequence " + std::to_string(::GetClipboardSequenceNumber()));
  for (UINT format = ::EnumClipboardFormats(0); format != 0; format = ::EnumClipboardFormats(format)) {
    const std::string name = formatName(format);
    say("format " + std::to_string(format) + (name.empty() ? "" : " " + name));
  }
  if (auto text = bytesOf(CF_UNICODETEXT)) {
    const std::string utf8 = textOf(*text);
    TRY(keep(folder, "text.txt", utf8));
    say("text " + std::to_string(utf8.size()));
  }
  if (const UINT png = ::RegisterClipboardFormatW(L"PNG"); png != 0) {
    if (auto image = bytesOf(png)) {
      TRY(keep(folder, "image.png", *image));
      say("png " + std::to_string(image->size()));
    }
  }
  if (auto dib = bytesOf(CF_DIB)) {
    TRY(keep(folder, "image.dib", *dib));
    say("dib " + std::to_string(dib->size()));
  }
  if (const HANDLE drop = ::GetClipboardData(CF_HDROP); drop != nullptr) {
    const auto hdrop = static_cast<HDROP>(drop);
    const UINT count = ::DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(::DragQueryFileW(hdrop, i, nullptr, 0) + 1, L'\0');
      path.resize(::DragQueryFileW(hdrop, i, path.data(), static_cast<UINT>(path.size())));
      say("file " + utf16::toUtf8(std::u16string(path.begin(), path.end())));
    }
  }
  if (const UINT marker = ::RegisterClipboardFormatW(kMarkerFormat); marker != 0) {
    if (auto text = bytesOf(marker)) say("marker " + textOf(*text));
  }
  say("pasted");
  return ok();
}

// A global block holding `bytes`, for SetClipboardData, which takes it over.
Result<HGLOBAL> blockOf(const void* bytes, size_t size) {
  const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return systemFailure("GlobalAlloc");
  void* to = ::GlobalLock(block);
  std::memcpy(to, bytes, size);
  ::GlobalUnlock(block);
  return block;
}

// Puts each (format, block) on the clipboard in place of what it held, owned by a window of this
// program, as a copy does; the content stays after the program ends.
Result<void> copy(const std::vector<std::pair<UINT, HGLOBAL>>& blocks) {
  const HWND owner = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (owner == nullptr) return systemFailure("CreateWindowExW");
  {
    OpenClipboard clipboard = TRY(OpenClipboard::open(owner));
    if (!::EmptyClipboard()) return systemFailure("EmptyClipboard");
    for (const auto& [format, block] : blocks) {
      if (::SetClipboardData(format, block) == nullptr) return systemFailure("SetClipboardData");
    }
  }
  say("copied " + std::to_string(::GetClipboardSequenceNumber()));
  ::DestroyWindow(owner);
  return ok();
}

Result<void> copyText(const std::string& file) {
  std::u16string text = utf16::fromUtf8(TRY(readFileBounded(file, kMaxFileBytes)));
  text.push_back(u'\0');
  return copy({{CF_UNICODETEXT, TRY(blockOf(text.data(), text.size() * 2))}});
}

Result<void> copyImage(const std::string& file) {
  const std::string dib = TRY(readFileBounded(file, kMaxFileBytes));
  return copy({{CF_DIB, TRY(blockOf(dib.data(), dib.size()))}});
}

Result<void> copyFiles(const std::vector<std::string>& paths) {
  std::u16string list;
  for (const std::string& path : paths) list += utf16::fromUtf8(path) + u'\0';
  list.push_back(u'\0');
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::string drop(reinterpret_cast<const char*>(&header), sizeof header);
  drop.append(reinterpret_cast<const char*>(list.data()), list.size() * 2);
  return copy({{CF_HDROP, TRY(blockOf(drop.data(), drop.size()))}});
}

Result<void> watch(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  DWORD seen = ::GetClipboardSequenceNumber();
  say("watching");
  for (; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    const DWORD now = ::GetClipboardSequenceNumber();
    // A program holding the clipboard open is still writing it: the change is seen once it closes.
    if (now == seen || !::OpenClipboard(nullptr)) continue;
    const std::optional<std::string> text = bytesOf(CF_UNICODETEXT);
    ::CloseClipboard();
    seen = now;
    say("changed " + std::to_string(now) + " text " + std::to_string(text ? textOf(*text).size() : 0));
  }
  return ok();
}

Result<void> run(const std::vector<std::string>& args) {
  const std::string& step = args[0];
  if (step == "paste" && args.size() == 2) return paste(args[1]);
  if (step == "copy-text" && args.size() == 2) return copyText(args[1]);
  if (step == "copy-image" && args.size() == 2) return copyImage(args[1]);
  if (step == "copy-files" && args.size() >= 2) return copyFiles({args.begin() + 1, args.end()});
  if (step == "watch" && args.size() == 2) return watch(std::stoi(args[1]));
  return Error("unknown step");
}

}  // namespace
}  // namespace vrel::interop

int main(int argc, char** argv) {
  const std::vector<std::string> args = vrel::programParameters(argc, argv);
  if (args.empty()) {
    std::fputs("usage: vrel-wine-clipboard paste|copy-text|copy-image|copy-files|watch ...\n", stderr);
    return 2;
  }
  if (auto done = vrel::interop::run(args); !done) {
    vrel::interop::say("failed " + args[0] + ": " + done.error().text());
    return 1;
  }
  return 0;
}
