// The driver's clipboard: other programs that copy and hold it, what is on it, and the account
// of global memory.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "base/utf16.h"
#include "win/code_page.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/file_drop.h"

namespace vrel::win {

namespace {

std::u16string predefinedFormatName(UINT format) {
  static const std::map<UINT, std::u16string> kNames{
      {CF_TEXT, u"CF_TEXT"},         {CF_BITMAP, u"CF_BITMAP"}, {CF_TIFF, u"CF_TIFF"},
      {CF_OEMTEXT, u"CF_OEMTEXT"},   {CF_DIB, u"CF_DIB"},       {CF_UNICODETEXT, u"CF_UNICODETEXT"},
      {CF_HDROP, u"CF_HDROP"},       {CF_LOCALE, u"CF_LOCALE"}, {CF_DIBV5, u"CF_DIBV5"}};
  auto it = kNames.find(format);
  return it == kNames.end() ? u"" : it->second;
}

ClipboardContent clipboardStateOf(DesktopState& s) {
  ClipboardContent content;
  content.sequence = s.clipboard.sequence;
  content.owner = s.clipboard.owner;
  if (auto it = s.windows.find(s.clipboard.owner); it != s.windows.end()) content.ownerProcess = it->second.process;
  content.openThread = s.clipboardOpener();
  return content;
}

}  // namespace

ClipboardData clipboardText(std::string_view utf8) {
  return ClipboardData{CF_UNICODETEXT, {}, unicodeTextBytes(utf16::fromUtf8(utf8))};
}

ClipboardData clipboardHtml(std::string_view fragment) {
  // A browser's CF_HTML: a header of ten-digit byte offsets (105 bytes with this version line),
  // then a document around the fragment.
  const std::string prefix = "<html>\r\n<body>\r\n<!--StartFragment-->";
  const std::string suffix = "<!--EndFragment-->\r\n</body>\r\n</html>";
  constexpr size_t kHeader = 105;
  const size_t startFragment = kHeader + prefix.size();
  const size_t endFragment = startFragment + fragment.size();
  const size_t endHtml = endFragment + suffix.size();
  std::string text = fmt::format("Version:0.9\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\nEndFragment:{:010}\r\n",
                                 kHeader, endHtml, startFragment, endFragment);
  text += prefix;
  text += fragment;
  text += suffix;
  auto bytes = std::as_bytes(std::span(text));
  return ClipboardData{0, u"HTML Format", {bytes.begin(), bytes.end()}};
}

Result<ClipboardData> clipboardFiles(std::span<const std::u16string> paths) {
  return ClipboardData{CF_HDROP, {}, TRY(encodeFileDrop(paths))};
}

const ClipboardFormatState* ClipboardContent::find(UINT format) const {
  auto it = std::find_if(formats.begin(), formats.end(), [&](const ClipboardFormatState& f) { return f.format == format; });
  return it == formats.end() ? nullptr : &*it;
}

std::optional<std::string> ClipboardContent::text() const {
  const ClipboardFormatState* f = find(CF_UNICODETEXT);
  if (f == nullptr) return std::nullopt;
  std::u16string units(f->bytes.size() / 2, u'\0');
  std::memcpy(units.data(), f->bytes.data(), units.size() * 2);
  units.resize(std::min(units.size(), units.find(u'\0')));
  return utf16::toUtf8(units);
}

Result<std::vector<std::u16string>> ClipboardContent::files() const {
  const ClipboardFormatState* f = find(CF_HDROP);
  if (f == nullptr) return Error("no file drop on the clipboard");
  return parseFileDrop(f->bytes);
}

size_t GlobalMemoryState::programBlocks() const {
  return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [](const GlobalBlockState& b) { return !b.clipboardOwned; }));
}

HWND Driver::clipboardWindow(const OtherProgram& program) {
  DesktopState& s = *d_.s_;
  auto it = s.foreignClipboardWindows.find(program.processId);
  if (it != s.foreignClipboardWindows.end() && s.windows.contains(it->second)) return it->second;
  DWORD thread = s.newForeignThread();
  HWND h{s.newHandle()};
  // The class of the hidden window through which OLE programs own the clipboard.
  s.windows[h] = WindowEntry{h, u"CLIPBRDWNDCLASS", u"", HINSTANCE{0}, thread, program.processId, false, false, RECT{}, {}};
  s.processes[program.processId] = program.imageName;
  s.foreignClipboardWindows[program.processId] = h;
  return h;
}

Result<void> Driver::copy(std::span<const ClipboardData> formats, const OtherProgram& program,
                          std::chrono::milliseconds patience) {
  DesktopState& s = *d_.s_;
  std::unique_lock lock(s.mu);
  for (const ClipboardData& data : formats) {
    if (data.format == 0 && data.name.empty()) return Error("clipboard data without a format");
  }
  HWND window = clipboardWindow(program);
  DWORD thread = s.windows.at(window).thread;
  const auto until = std::chrono::steady_clock::now() + patience;
  auto heldElsewhere = [&] {
    const DWORD opener = s.clipboardOpener();
    return opener != 0 && opener != thread;
  };
  while (heldElsewhere() && std::chrono::steady_clock::now() < until) {
    // A hold for a while ends without a close to wake on.
    s.clipboardClosedCv.wait_until(lock, s.clipboard.openUntil ? std::min(until, *s.clipboard.openUntil) : until);
  }
  if (auto opened = s.openClipboardBy(thread, window); !opened) {
    return Error::withCause("another program holds the clipboard open", opened.error());
  }
  Result<void> done = s.emptyClipboardBy(thread);
  for (const ClipboardData& data : formats) {
    if (!done) break;
    UINT format = data.format != 0 ? data.format : s.atomFor(data.name);
    done = s.setClipboardDataBy(thread, format, std::make_shared<std::vector<std::byte>>(data.bytes), HGLOBAL{});
  }
  (void)s.closeClipboardBy(thread);
  return done;
}

Result<void> Driver::holdClipboard(std::optional<std::chrono::milliseconds> duration, const OtherProgram& program) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  HWND window = clipboardWindow(program);
  if (auto opened = s.openClipboardBy(s.windows.at(window).thread, window); !opened) {
    return Error::withCause("another program holds the clipboard open", opened.error());
  }
  s.clipboard.openUntil.reset();
  if (duration) s.clipboard.openUntil = std::chrono::steady_clock::now() + *duration;
  return ok();
}

void Driver::releaseClipboard() {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  for (const auto& [pid, window] : s.foreignClipboardWindows) {
    if (auto it = s.windows.find(window); it != s.windows.end()) s.releaseClipboardOf(it->second.thread);
  }
}

ClipboardContent Driver::clipboardState() {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  return clipboardStateOf(s);
}

ClipboardContent Driver::clipboard() {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  ClipboardContent content = clipboardStateOf(s);
  for (ClipboardEntry& e : s.clipboard.entries) {
    std::u16string name = predefinedFormatName(e.format);
    if (auto it = s.atomNames.find(static_cast<ATOM>(e.format)); e.format >= kFirstRegisteredFormat && it != s.atomNames.end()) {
      name = it->second;
    }
    content.formats.push_back(ClipboardFormatState{e.format, std::move(name), s.renderClipboardEntry(e), e.synthesized});
  }
  return content;
}

void Driver::setClipboardSequence(DWORD sequence) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->clipboard.sequence = sequence;
}

GlobalMemoryState Driver::globalMemory() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->globalMemoryLocked();
}

Result<GlobalMemoryState> Driver::programGlobalMemory(DWORD processId) {
  RemoteProcess* program = nullptr;
  {
    std::lock_guard lock(d_.s_->mu);
    for (RemoteProcess* p : d_.s_->attached) {
      if (p->processId() == processId) program = p;
    }
  }
  if (program == nullptr) return Error(fmt::format("no program of process {} is attached", processId));
  return program->globalMemory();
}

}  // namespace vrel::win
