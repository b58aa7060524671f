#include "win/desktop_wire.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <utility>

#include "base/block_reuse.h"
#include "base/fd.h"
#include "win/desktop_state.h"
#include "win/errors.h"

namespace vrel::win {

namespace {

// An error without a system code travels with this in place of one.
constexpr uint32_t kNoCode = 0xFFFFFFFF;

Result<void> readExactly(int fd, char* out, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, out, size, 0);
    if (n > 0) {
      out += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return Error::of(kEndOfStream);
    if (errno != EINTR) return vrel::systemError(errno);
  }
  return ok();
}

}  // namespace

void WireWriter::putError(const Error& err) {
  put(errorCode(err).value_or(kNoCode));
  put(std::string_view(err.text()));
}

WireFrame WireWriter::frame() {
  const auto length = static_cast<uint32_t>(buffer_.size() - 4 + tail_.size());
  std::memcpy(buffer_.data(), &length, 4);
  return WireFrame{.head = buffer_, .tail = tail_};
}

bool WireReader::flag() {
  const auto byte = get<uint8_t>();
  if (byte > 1) fail();
  return byte == 1;
}

std::string_view WireReader::take(size_t size) {
  if (rest_.size() < size) {
    fail();
    return {};
  }
  std::string_view out = rest_.substr(0, size);
  rest_.remove_prefix(size);
  return out;
}

std::u16string WireReader::text16() {
  std::string_view raw = take(size_t{get<uint32_t>()} * sizeof(char16_t));
  std::u16string out(raw.size() / sizeof(char16_t), u'\0');
  // An empty view may carry no pointer at all, which memcpy must never see.
  if (!raw.empty()) std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

std::vector<std::u16string> WireReader::texts16() {
  std::vector<std::u16string> out;
  for (uint32_t n = get<uint32_t>(); n > 0 && !failed_; --n) out.push_back(text16());
  return out;
}

std::string WireReader::text() { return std::string(take(get<uint32_t>())); }

std::vector<std::byte> WireReader::bytes() {
  std::string_view raw = take(get<uint32_t>());
  auto view = std::as_bytes(std::span(raw));
  return {view.begin(), view.end()};
}

std::vector<std::byte> WireReader::lastBytes() {
  const auto size = get<uint32_t>();
  if (payload_ == nullptr || rest_.size() != size) {
    std::string_view raw = take(size);
    auto view = std::as_bytes(std::span(raw));
    return {view.begin(), view.end()};
  }
  // Moved to the front within pages the payload has already touched, then handed over whole.
  const auto at = static_cast<size_t>(rest_.data() - reinterpret_cast<const char*>(payload_->data()));
  payload_->erase(payload_->begin(), payload_->begin() + static_cast<std::ptrdiff_t>(at));
  rest_ = {};
  return std::move(*std::exchange(payload_, nullptr));
}

Error WireReader::error() {
  const auto code = get<uint32_t>();
  std::string text = this->text();
  if (code == kNoCode || !knownErrorCode(code)) return Error(std::move(text));
  Error system = systemError(code);
  if (system.text() == text) return system;
  return Error::withCause(std::move(text), std::move(system));
}

void putWindow(WireWriter& w, const WindowEntry& window) {
  w.put(window.handle);
  w.put(std::u16string_view(window.className));
  w.put(std::u16string_view(window.title));
  w.put(window.messageOnly);
  w.put(window.visible);
  w.put(window.rect);
  w.put(window.exStyle);
  w.put(window.style);
  w.put(window.parent);
  w.put(window.id);
  w.put(window.dropTarget);
}

WindowEntry getWindow(WireReader& r) {
  WindowEntry window;
  window.handle = r.get<HWND>();
  window.className = r.text16();
  window.title = r.text16();
  window.messageOnly = r.get<bool>();
  window.visible = r.get<bool>();
  window.rect = r.get<RECT>();
  window.exStyle = r.get<DWORD>();
  window.style = r.get<DWORD>();
  window.parent = r.get<HWND>();
  window.id = r.get<uint64_t>();
  window.dropTarget = r.get<bool>();
  return window;
}

void putDragRecord(WireWriter& w, const DragRecord& drag) {
  w.put(drag.thread);
  w.put(drag.person);
  w.put(drag.ended);
  w.put(drag.result);
  w.put(drag.effect);
  w.put(drag.dropWindow);
  w.put(static_cast<uint32_t>(drag.calls.size()));
  for (const DropTargetCall& call : drag.calls) {
    w.put(std::string_view(call.method));
    w.put(call.window);
    w.put(call.pt);
    w.put(call.keys);
    w.put(call.effect);
    w.put(call.result);
  }
}

DragRecord getDragRecord(WireReader& r) {
  DragRecord drag;
  drag.thread = r.get<DWORD>();
  drag.person = r.get<bool>();
  drag.ended = r.get<bool>();
  drag.result = r.get<HRESULT>();
  drag.effect = r.get<DWORD>();
  drag.dropWindow = r.get<HWND>();
  const auto count = r.get<uint32_t>();
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    DropTargetCall call;
    call.method = r.text();
    call.window = r.get<HWND>();
    call.pt = r.get<POINT>();
    call.keys = r.get<DWORD>();
    call.effect = r.get<DWORD>();
    call.result = r.get<HRESULT>();
    drag.calls.push_back(std::move(call));
  }
  return drag;
}

void putMetrics(WireWriter& w, const ScreenMetrics& metrics) {
  w.put(static_cast<uint32_t>(metrics.monitors.size()));
  for (size_t i = 0; i < metrics.monitors.size(); ++i) {
    w.put(metrics.monitors[i]);
    w.put(i < metrics.workAreas.size() ? metrics.workAreas[i] : metrics.monitors[i]);
    w.put(i < metrics.dpis.size() ? metrics.dpis[i] : UINT{96});
  }
  w.put(metrics.mouseSpeed);
}

bool getMetrics(WireReader& r, ScreenMetrics& metrics) {
  ScreenMetrics read;
  const uint32_t count = std::min<uint32_t>(r.get<uint32_t>(), 64);
  for (uint32_t i = 0; i < count; ++i) {
    read.monitors.push_back(r.get<RECT>());
    read.workAreas.push_back(r.get<RECT>());
    read.dpis.push_back(r.get<UINT>());
  }
  read.mouseSpeed = r.get<UINT>();
  if (r.failed() || read.monitors.empty()) return false;
  metrics = std::move(read);
  return true;
}

void putGlobalMemory(WireWriter& w, const GlobalMemoryState& memory) {
  w.put(static_cast<uint32_t>(memory.blocks.size()));
  for (const GlobalBlockState& b : memory.blocks) {
    w.put(b.handle);
    w.put(static_cast<uint64_t>(b.size));
    w.put(b.locks);
    w.put(b.clipboardOwned);
  }
  w.put(static_cast<uint32_t>(memory.faults.size()));
  for (const std::string& fault : memory.faults) w.put(std::string_view(fault));
}

GlobalMemoryState getGlobalMemory(WireReader& r) {
  GlobalMemoryState memory;
  for (uint32_t n = r.get<uint32_t>(); n > 0 && !r.failed(); --n) {
    GlobalBlockState b;
    b.handle = r.get<HGLOBAL>();
    b.size = r.get<uint64_t>();
    b.locks = r.get<UINT>();
    b.clipboardOwned = r.get<bool>();
    memory.blocks.push_back(b);
  }
  for (uint32_t n = r.get<uint32_t>(); n > 0 && !r.failed(); --n) memory.faults.push_back(r.text());
  return memory;
}

void putControlState(WireWriter& w, const ControlState& c) {
  w.put(std::u16string_view(c.className));
  w.put(std::u16string_view(c.text));
  w.put(c.rect);
  w.put(c.style);
  w.put(c.visible);
  w.put(c.enabled);
  w.put(c.focused);
  w.put(c.id);
  w.put(c.checked);
  w.put(c.selected);
  w.put(c.position);
  w.putTexts16(c.items);
}

ControlState getControlState(WireReader& r) {
  ControlState c;
  c.className = r.text16();
  c.text = r.text16();
  c.rect = r.get<RECT>();
  c.style = r.get<DWORD>();
  c.visible = r.get<bool>();
  c.enabled = r.get<bool>();
  c.focused = r.get<bool>();
  c.id = r.get<int>();
  c.checked = r.get<int64_t>();
  c.selected = r.get<int>();
  c.position = r.get<int>();
  c.items = r.texts16();
  return c;
}

ssize_t sendFrameFrom(int fd, const WireFrame& frame, size_t from, int flags) {
  iovec pieces[2];
  int count = 0;
  if (from < frame.head.size()) {
    pieces[count++] = {const_cast<char*>(frame.head.data() + from), frame.head.size() - from};
    from = 0;
  } else {
    from -= frame.head.size();
  }
  if (from < frame.tail.size()) {
    pieces[count++] = {const_cast<std::byte*>(frame.tail.data() + from), frame.tail.size() - from};
  }
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<size_t>(count);
  return ::sendmsg(fd, &message, flags | MSG_NOSIGNAL);
}

bool writeFrame(int fd, const WireFrame& frame) {
  const size_t size = frame.head.size() + frame.tail.size();
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = sendFrameFrom(fd, frame, sent, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

Result<std::pair<FrameKind, WirePayload>> readFrame(int fd) {
  // The length and the kind together, so that the payload lands where it stays: a clipboard
  // block of megabytes is not moved after.
  char header[WireWriter::kHeaderBytes];
  TRY(readExactly(fd, header, sizeof header));
  uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  if (length == 0 || length > kMaxFrameBytes) return Error("desktop wire: bad frame length " + std::to_string(length));
  WirePayload payload;
  reserveLargeBlock(payload, length - 1);
  payload.resize(length - 1);
  TRY(readExactly(fd, reinterpret_cast<char*>(payload.data()), payload.size()));
  return std::pair{static_cast<FrameKind>(header[sizeof length]), std::move(payload)};
}

}  // namespace vrel::win
