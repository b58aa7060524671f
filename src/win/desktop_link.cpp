#include "win/desktop_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/local_socket.h"
#include "win/ole_access.h"
#include "win/window_constants.h"

namespace vrel::win {

struct DesktopLink::DropTargetQuery {
  TargetCall call;
  std::vector<std::u16string> paths;
};

Result<std::unique_ptr<DesktopLink>> DesktopLink::connect(Desktop& desktop, DesktopState& state,
                                                         const std::string& folder) {
  const std::string path = folder + "/" + kProgramsSocketName;
  UniqueFd fd = TRY(connectLocal(path));
  DWORD process = 0;
  std::u16string image;
  {
    std::lock_guard lock(state.mu);
    process = state.processId;
    image = state.processes[process];
  }
  // The attachment is answered before anything else can travel, so it is read here.
  WireWriter hello(FrameKind::kRequest);
  hello.put(uint32_t{0});
  hello.put(DWORD{0});
  hello.put(static_cast<uint16_t>(HostOp::kAttach));
  hello.put(process);
  hello.put(std::u16string_view(image));
  if (!writeFrame(fd.get(), hello.frame())) return Error("desktop host: attach: " + path + ": connection lost");
  auto [kind, payload] = TRY(readFrame(fd.get()));
  WireReader answer(payload);
  answer.get<uint32_t>();
  auto attached = wire::get<Result<void>>(answer);
  if (!attached) return Error::withCause("desktop host: attach", attached.error());
  const auto threadBase = answer.get<DWORD>();
  const auto handleBase = answer.get<uint64_t>();
  ScreenMetrics metrics;
  const bool metricsRead = getMetrics(answer, metrics);
  const auto keys = answer.get<KeyStates>();
  if (kind != FrameKind::kResponse || !metricsRead || answer.failed()) {
    return Error("desktop host: attach: malformed answer");
  }
  {
    std::lock_guard lock(state.mu);
    state.nextThreadId = threadBase;
    state.nextHandle = handleBase;
    state.monitors = std::move(metrics.monitors);
    state.workAreas = std::move(metrics.workAreas);
    state.dpis = std::move(metrics.dpis);
    state.mouseSpeed = metrics.mouseSpeed;
    state.keys = keys;
  }
  std::unique_ptr<DesktopLink> link(new DesktopLink(desktop, state, std::move(fd)));
  link->reader_ = std::jthread([raw = link.get()] { raw->readLoop(); });
  return link;
}

DesktopLink::~DesktopLink() {
  ::shutdown(fd_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();  // after it, nothing starts the thread of questions
  windowQueriesThread_.request_stop();
  if (windowQueriesThread_.joinable()) windowQueriesThread_.join();
}

void DesktopLink::answerWindowQueries(std::stop_token stop) {
  while (true) {
    WindowQuery query;
    {
      std::unique_lock lock(queriesMu_);
      if (!queriesCv_.wait(lock, stop, [&] { return !windowQueries_.empty(); })) return;
      query = windowQueries_.front();
      windowQueries_.pop_front();
    }
    bool mine = false;
    {
      std::lock_guard lock(state_.mu);
      mine = state_.windows.contains(query.window);
    }
    if (query.kind == FrameKind::kDropTargetQuery) {
      // A drag of another program over this one's window: its target reads the files from a
      // data object made here.
      TargetCall& call = query.drop->call;
      if (mine && !callTargetWithFiles(desktop_, query.window, call, query.drop->paths)) call.result = E_FAIL;
      WireWriter w(FrameKind::kDropTargetAnswer);
      w.put(query.id);
      w.put(mine);
      w.put(call);
      send(w.frame());
      continue;
    }
    const bool control = query.kind == FrameKind::kControlQuery;
    WireWriter w(control ? FrameKind::kControlAnswer : FrameKind::kSendAnswer);
    w.put(query.id);
    w.put(mine);
    if (mine && control) putControlState(w, desktop_.driver().controlState(query.window));
    if (mine && !control) w.put(desktop_.sendMessage(query.window, query.message, query.wParam, query.lParam));
    send(w.frame());
  }
}

bool DesktopLink::send(const WireFrame& frame) {
  std::lock_guard lock(writeMu_);
  return writeFrame(fd_.get(), frame);
}

std::optional<WirePayload> DesktopLink::request(uint16_t op, const std::function<void(WireWriter&)>& fill) {
  return request(desktop_.getCurrentThreadId(), op, fill);
}

std::optional<WirePayload> DesktopLink::request(DWORD thread, uint16_t op,
                                                const std::function<void(WireWriter&)>& fill) {
  auto slot = std::make_shared<Pending>();
  uint32_t id = 0;
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
    id = nextRequest_++;
    pending_[id] = slot;
  }
  WireWriter w(FrameKind::kRequest);
  w.put(id);
  w.put(thread);
  w.put(op);
  fill(w);
  const bool sent = send(w.frame());
  std::unique_lock lock(mu_);
  if (!sent) {
    pending_.erase(id);
    return std::nullopt;
  }
  cv_.wait(lock, [&] { return slot->done; });
  return std::move(slot->payload);
}

Result<void> DesktopLink::requestVoid(HostOp op, const std::function<void(WireWriter&)>& fill) {
  auto payload = request(static_cast<uint16_t>(op), fill);
  if (!payload) return wire::unreachable<Result<void>>();
  WireReader answer(*payload);
  return wire::get<Result<void>>(answer);
}

Result<void> DesktopLink::addHook(HHOOK hook, int type) {
  return requestVoid(HostOp::kAddHook, [&](WireWriter& w) {
    w.put(hook);
    w.put(type);
  });
}

Result<void> DesktopLink::removeHook(HHOOK hook) {
  return requestVoid(HostOp::kRemoveHook, [&](WireWriter& w) { w.put(hook); });
}

Result<void> DesktopLink::addWindow(const WindowEntry& window) {
  return requestVoid(HostOp::kAddWindow, [&](WireWriter& w) { putWindow(w, window); });
}

Result<void> DesktopLink::updateWindow(const WindowEntry& window) {
  return requestVoid(HostOp::kUpdateWindow, [&](WireWriter& w) { putWindow(w, window); });
}

Result<void> DesktopLink::reportDrag(uint64_t id, const DragRecord& drag) {
  return requestVoid(HostOp::kDragRecord, [&](WireWriter& w) {
    w.put(id);
    putDragRecord(w, drag);
  });
}

Result<void> DesktopLink::removeWindow(HWND hwnd) {
  return requestVoid(HostOp::kRemoveWindow, [&](WireWriter& w) { w.put(hwnd); });
}

Result<void> DesktopLink::addWinEvent(const WinEventEntry& hook) {
  return requestVoid(HostOp::kAddWinEvent, [&](WireWriter& w) {
    w.put(hook.handle);
    w.put(hook.eventMin);
    w.put(hook.eventMax);
    w.put(hook.process);
    w.put(hook.thread);
    w.put(hook.flags);
  });
}

Result<void> DesktopLink::removeWinEvent(HWINEVENTHOOK hook) {
  return requestVoid(HostOp::kRemoveWinEvent, [&](WireWriter& w) { w.put(hook); });
}

Result<void> DesktopLink::registerRaw(std::span<const RAWINPUTDEVICE> devices) {
  return requestVoid(HostOp::kRawDevices, [&](WireWriter& w) {
    w.put(static_cast<uint32_t>(devices.size()));
    for (const RAWINPUTDEVICE& d : devices) w.put(d);
  });
}

Result<void> DesktopLink::postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return requestVoid(HostOp::kPostMessage, [&](WireWriter& w) {
    w.put(hwnd);
    w.put(msg);
    w.put(wParam);
    w.put(lParam);
  });
}

Result<DWORD> DesktopLink::setClipboardData(UINT format, std::span<const std::byte> bytes) {
  auto payload = request(static_cast<uint16_t>(HostOp::kSetClipboardData), [&](WireWriter& w) {
    w.put(format);
    w.putTail(bytes);  // the caller keeps them until the answer
  });
  if (!payload) return wire::unreachable<Result<void>>().error();
  WireReader answer(*payload);
  TRY(wire::get<Result<void>>(answer));
  const auto setAt = answer.get<DWORD>();
  if (answer.failed()) return Error("desktop host: malformed clipboard answer");
  return setAt;
}

Result<DesktopLink::ClipboardRead> DesktopLink::getClipboardData(UINT format, DWORD heldSetAt) {
  auto payload = request(static_cast<uint16_t>(HostOp::kGetClipboardData), [&](WireWriter& w) {
    w.put(format);
    w.put(heldSetAt);
  });
  if (!payload) return wire::unreachable<Result<void>>().error();
  WireReader answer(*payload);
  TRY(wire::get<Result<void>>(answer));
  ClipboardRead read;
  read.sequence = answer.get<DWORD>();
  read.setAt = answer.get<DWORD>();
  if (answer.get<bool>()) read.bytes = answer.lastBytes();
  const bool held = read.bytes || (heldSetAt != 0 && read.setAt == heldSetAt);
  if (answer.failed() || !held) return Error("desktop host: malformed clipboard data");
  return read;
}

void DesktopLink::keepOwnClipboardData(UINT format, DWORD setAt, std::shared_ptr<std::vector<std::byte>> data) {
  ownClipboardData_[format] = {setAt, std::move(data)};
}

std::pair<DWORD, std::shared_ptr<std::vector<std::byte>>> DesktopLink::ownClipboardData(UINT format) const {
  auto it = ownClipboardData_.find(format);
  if (it == ownClipboardData_.end()) return {0, nullptr};
  return it->second;
}

HGLOBAL DesktopLink::clipboardBlock(UINT format, DWORD sequence, std::shared_ptr<std::vector<std::byte>> data) {
  // Blocks of an earlier content are the system's to free once the content changed.
  std::erase_if(clipboardBlocks_, [&](const auto& entry) {
    if (entry.second.first == sequence) return false;
    state_.freeBlock(entry.second.second, true);
    return true;
  });
  auto it = clipboardBlocks_.find(format);
  if (it != clipboardBlocks_.end() && state_.blocks.contains(it->second.second)) return it->second.second;
  HGLOBAL block = state_.newClipboardBlock(std::move(data));
  clipboardBlocks_[format] = {sequence, block};
  return block;
}

void DesktopLink::clipboardClosed() {
  for (const auto& [format, entry] : clipboardBlocks_) state_.freeBlock(entry.second, true);
  clipboardBlocks_.clear();
  ownClipboardData_.clear();
}

void DesktopLink::answerHook(DWORD thread, uint64_t callId, LRESULT result) {
  WireWriter w(FrameKind::kHookAnswer);
  w.put(callId);
  w.put(thread);
  w.put(result);
  send(w.frame());
}

void DesktopLink::threadEnded(DWORD thread) {
  (void)request(thread, static_cast<uint16_t>(HostOp::kThreadEnded), [](WireWriter&) {});
  std::lock_guard lock(state_.mu);
  threadIdle(thread);  // an ended thread has nothing left to run
}

Result<HWND> DesktopLink::dropFiles(HWND window, std::span<const std::u16string> paths, POINT at) {
  auto payload = request(static_cast<uint16_t>(HostOp::kDropFiles), [&](WireWriter& w) {
    w.put(window);
    w.put(at);
    w.putTexts16(paths);
  });
  if (!payload) return wire::unreachable<Result<HWND>>();
  WireReader answer(*payload);
  return wire::get<Result<HWND>>(answer);
}

Result<DropSpot> DesktopLink::dropSpot(POINT at) {
  auto payload = request(static_cast<uint16_t>(HostOp::kDropSpot), [&](WireWriter& w) { w.put(at); });
  if (!payload) return wire::unreachable<Result<DropSpot>>();
  WireReader answer(*payload);
  return wire::get<Result<DropSpot>>(answer);
}

Result<TargetCall> DesktopLink::dropTargetCall(HWND window, const TargetCall& call, std::span<const std::u16string> paths) {
  auto payload = request(static_cast<uint16_t>(HostOp::kDropTargetCall), [&](WireWriter& w) {
    w.put(window);
    w.put(call);
    w.putTexts16(paths);
  });
  if (!payload) return wire::unreachable<Result<TargetCall>>();
  WireReader answer(*payload);
  return wire::get<Result<TargetCall>>(answer);
}

void DesktopLink::answerIdle(uint32_t query) {
  WireWriter w(FrameKind::kIdleAnswer);
  w.put(query);
  send(w.frame());
}

void DesktopLink::threadIdle(DWORD thread) {
  auto waiting = idleQueries_.extract(thread);
  if (waiting.empty()) return;
  for (uint32_t query : waiting.mapped()) answerIdle(query);
}

void DesktopLink::readLoop() {
  while (true) {
    auto frame = readFrame(fd_.get());
    if (!frame) break;
    WireReader in(frame->second);
    if (frame->first == FrameKind::kResponse) {
      const auto id = in.get<uint32_t>();
      std::lock_guard lock(mu_);
      auto it = pending_.find(id);
      if (it == pending_.end()) continue;
      it->second->done = true;
      // In place: an answer may hold a clipboard block of megabytes.
      frame->second.erase(frame->second.begin(), frame->second.begin() + sizeof(uint32_t));
      it->second->payload = std::move(frame->second);
      pending_.erase(it);
      cv_.notify_all();
      continue;
    }
    deliver(frame->first, in);
  }
  std::lock_guard lock(mu_);
  closed_ = true;
  for (auto& [id, slot] : pending_) slot->done = true;
  pending_.clear();
  cv_.notify_all();
}

void DesktopLink::deliver(FrameKind kind, WireReader& in) {
  std::lock_guard lock(state_.mu);
  DWORD woken = 0;  // the thread the frame is for
  switch (kind) {
    case FrameKind::kHookCall: {
      auto call = std::make_shared<HookCall>();
      call->id = in.get<uint64_t>();
      const auto thread = in.get<DWORD>();
      call->hook = in.get<HHOOK>();
      call->isMouse = in.get<bool>();
      call->message = in.get<WPARAM>();
      if (call->isMouse) {
        call->mouse = in.get<MSLLHOOKSTRUCT>();
      } else {
        call->key = in.get<KBDLLHOOKSTRUCT>();
      }
      SimThread* t = state_.thread(thread);
      auto hook = std::find_if(state_.hooks.begin(), state_.hooks.end(),
                               [&](const HookEntry& h) { return h.handle == call->hook; });
      if (in.failed() || t == nullptr || hook == state_.hooks.end()) {
        // Malformed, or gone meanwhile: the chain goes on at once.
        answerHook(thread, call->id, 0);
        return;
      }
      call->proc = hook->proc;
      t->calls.push_back(std::move(call));
      releaseRaw(thread);
      woken = thread;
      break;
    }
    case FrameKind::kPost: {
      const auto thread = in.get<DWORD>();
      const MSG msg = in.get<MSG>();
      if (SimThread* t = state_.thread(thread)) {
        // The computer switched the thread's layout: its characters and key names follow.
        if (msg.message == WM_INPUTLANGCHANGE) {
          t->layout = static_cast<HKL>(msg.lParam);
          t->deadKey = 0;
        }
        t->queue.push_back(msg);
      }
      woken = thread;
      break;
    }
    case FrameKind::kWinEvent: {
      const auto thread = in.get<DWORD>();
      const auto handle = in.get<HWINEVENTHOOK>();
      const auto event = in.get<DWORD>();
      const auto hwnd = in.get<HWND>();
      const auto eventThread = in.get<DWORD>();
      const auto when = in.get<DWORD>();
      SimThread* t = state_.thread(thread);
      auto hook = std::find_if(state_.winEventHooks.begin(), state_.winEventHooks.end(),
                               [&](const WinEventEntry& h) { return h.handle == handle; });
      if (t == nullptr || hook == state_.winEventHooks.end()) return;
      t->winEvents.push_back([proc = hook->proc, handle, event, hwnd, eventThread, when] {
        proc(handle, event, hwnd, OBJID_WINDOW, CHILDID_SELF, eventThread, when);
      });
      woken = thread;
      break;
    }
    case FrameKind::kRawInput: {
      const auto thread = in.get<DWORD>();
      const auto target = in.get<HWND>();
      const auto handle = in.get<HRAWINPUT>();
      std::vector<std::byte> buffer = in.bytes();
      if (in.failed() || buffer.size() < sizeof(RAWINPUTHEADER) || state_.thread(thread) == nullptr) return;
      RAWINPUTHEADER header;
      std::memcpy(&header, buffer.data(), sizeof header);
      state_.keepRaw(handle, std::move(buffer));
      heldRaw_[thread].push_back(
          MSG{target, WM_INPUT, header.wParam, static_cast<LPARAM>(handle), state_.time(), state_.cursor});
      return;  // nothing to wake for yet
    }
    case FrameKind::kRawRelease: {
      const auto thread = in.get<DWORD>();
      releaseRaw(thread);
      woken = thread;
      break;
    }
    case FrameKind::kMetrics: {
      ScreenMetrics metrics;
      if (getMetrics(in, metrics)) {
        const std::vector<RECT> before = state_.monitors;
        const std::vector<UINT> dpis = state_.dpis;
        state_.monitors = std::move(metrics.monitors);
        state_.workAreas = std::move(metrics.workAreas);
        state_.dpis = std::move(metrics.dpis);
        state_.mouseSpeed = metrics.mouseSpeed;
        state_.screensChanged(before, dpis);
      }
      return;  // no thread waits for it
    }
    case FrameKind::kKeys:
      if (const auto keys = in.get<KeyStates>(); !in.failed()) state_.keys = keys;
      return;
    case FrameKind::kDropFiles: {
      const auto thread = in.get<DWORD>();
      const auto window = in.get<HWND>();
      std::vector<std::byte> block = in.bytes();
      if (in.failed() || state_.thread(thread) == nullptr) return;
      auto memory = state_.newBlock(std::move(block), true);
      if (!memory) {
        std::fprintf(stderr, "simulated desktop: dropped files lost: %s\n", memory.error().text().c_str());
        return;
      }
      state_.postLocked(thread, window, WM_DROPFILES, static_cast<WPARAM>(*memory), 0);
      return;  // posting woke the thread
    }
    case FrameKind::kIdleQuery: {
      const auto query = in.get<uint32_t>();
      const auto thread = in.get<DWORD>();
      const SimThread* t = state_.thread(thread);
      if (t == nullptr || t->settled()) {
        answerIdle(query);
      } else {
        idleQueries_[thread].push_back(query);
      }
      return;
    }
    case FrameKind::kControlQuery:
    case FrameKind::kSendQuery:
    case FrameKind::kDropTargetQuery: {
      WindowQuery query{.kind = kind, .id = in.get<uint32_t>(), .window = in.get<HWND>()};
      if (kind == FrameKind::kSendQuery) {
        query.message = in.get<UINT>();
        query.wParam = in.get<WPARAM>();
        query.lParam = in.get<LPARAM>();
      }
      if (kind == FrameKind::kDropTargetQuery) {
        query.drop = std::make_shared<DropTargetQuery>();
        query.drop->call = in.get<TargetCall>();
        query.drop->paths = in.texts16();
      }
      if (in.failed()) return;
      {
        std::lock_guard queries(queriesMu_);
        windowQueries_.push_back(query);
      }
      // Started at the first question: most programs are never asked.
      if (!windowQueriesThread_.joinable()) {
        windowQueriesThread_ = std::jthread([this](std::stop_token stop) { answerWindowQueries(stop); });
      }
      queriesCv_.notify_one();
      return;
    }
    case FrameKind::kMemoryQuery: {
      WireWriter w(FrameKind::kMemoryAnswer);
      w.put(in.get<uint32_t>());
      putGlobalMemory(w, state_.globalMemoryLocked());
      send(w.frame());
      return;
    }
    default:
      return;
  }
  state_.wakeThread(woken);
}

void DesktopLink::releaseRaw(DWORD thread) {
  auto held = heldRaw_.extract(thread);
  if (held.empty()) return;
  SimThread* t = state_.thread(thread);
  if (t == nullptr) return;
  for (MSG& msg : held.mapped()) t->queue.push_back(msg);
}

bool attachFromEnvironment(Desktop& desktop) {
  const char* folder = std::getenv(kDesktopHostVariable);
  if (folder == nullptr || *folder == '\0') return false;
  if (auto attached = desktop.attachToHost(folder); !attached) {
    std::fprintf(stderr, "simulated desktop: %s\n", attached.error().text().c_str());
    return false;
  }
  return true;
}

}  // namespace vrel::win
