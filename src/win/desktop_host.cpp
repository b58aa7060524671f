#include "win/desktop_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/block_reuse.h"
#include "base/fd.h"
#include "win/constants.h"
#include "win/desktop_calls.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"
#include "win/local_socket.h"
#include "win/ole_access.h"
#include "win/ole_drag.h"
#include "win/registry.h"

namespace vrel::win {

namespace {

// Each program's thread ids and handles come from a range of its own, so that they are unique
// on the computer as Windows makes them.
constexpr DWORD kThreadBase = 0x1004;
constexpr DWORD kThreadRange = 0x100000;
constexpr uint64_t kHandleBase = 0x10010;
// What the host may have written to a program that has not read it yet. A program that falls
// this far behind has stopped: it is cut off, as its hooks would be dropped on Windows.
constexpr int kSendBuffer = 4 << 20;
// How long a program may take to answer the host: a sanitizer build on a busy machine can paint for seconds.
constexpr auto kQueryPatience = std::chrono::seconds(30);

// The keys every Windows installation has, which programs open without creating them.
constexpr std::u16string_view kInstalledKeys[] = {u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout"};

// The computer's registry as Windows is installed, where the host starts on a new one.
Result<void> seedRegistry(const std::string& folder) {
  SimulatedRegistry registry({.file = folder + "/" + kRegistryFileName, .elevated = true});
  for (std::u16string_view path : kInstalledKeys) {
    TRY(registry.regCloseKey(TRY(registry.regCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ))));
  }
  return ok();
}

}  // namespace

class HostedProgram final : public RemoteProcess {
 public:
  HostedProgram(DesktopHost::State& host, UniqueFd fd, uint32_t index) : host_(host), fd_(std::move(fd)), index_(index) {}

  void start() {
    reader_ = std::jthread([this] { serve(); });
  }
  // Ends the connection; the reader detaches the program.
  void cut() { ::shutdown(fd_.get(), SHUT_RDWR); }

  void hookCall(DWORD thread, const HookCall& call) override {
    WireWriter w(FrameKind::kHookCall);
    w.put(call.id);
    w.put(thread);
    w.put(call.hook);
    w.put(call.isMouse);
    w.put(call.message);
    if (call.isMouse) {
      w.put(call.mouse);
    } else {
      w.put(call.key);
    }
    push(w.frame());
  }
  void post(DWORD thread, const MSG& msg) override {
    WireWriter w(FrameKind::kPost);
    w.put(thread);
    w.put(msg);
    push(w.frame());
  }
  void winEvent(DWORD thread, HWINEVENTHOOK hook, DWORD event, HWND hwnd, DWORD eventThread, DWORD time) override {
    WireWriter w(FrameKind::kWinEvent);
    w.put(thread);
    w.put(hook);
    w.put(event);
    w.put(hwnd);
    w.put(eventThread);
    w.put(time);
    push(w.frame());
  }
  void rawInput(DWORD thread, HWND target, HRAWINPUT handle, const std::vector<std::byte>& buffer) override {
    WireWriter w(FrameKind::kRawInput);
    w.put(thread);
    w.put(target);
    w.put(handle);
    w.put(std::span<const std::byte>(buffer));
    push(w.frame());
  }
  void metrics(const std::vector<RECT>& monitors, const std::vector<RECT>& workAreas, const std::vector<UINT>& dpis,
               UINT mouseSpeed) override {
    WireWriter w(FrameKind::kMetrics);
    putMetrics(w, ScreenMetrics{monitors, workAreas, dpis, mouseSpeed});
    push(w.frame());
  }
  void keys(const KeyStates& keys) override {
    WireWriter w(FrameKind::kKeys);
    w.put(keys);
    push(w.frame());
  }
  DWORD processId() const override { return process_; }
  Result<GlobalMemoryState> globalMemory() override {
    uint32_t id = 0;
    {
      std::lock_guard lock(queryMu_);
      id = nextQuery_++;
      memoryAnswers_[id].reset();
    }
    WireWriter w(FrameKind::kMemoryQuery);
    w.put(id);
    respond(w.frame());
    std::unique_lock lock(queryMu_);
    queryCv_.wait_for(lock, kQueryPatience, [&] { return memoryAnswers_[id].has_value() || !reading_; });
    auto answer = memoryAnswers_.extract(id);
    if (!answer.mapped()) return Error("process " + std::to_string(process_) + " did not tell its global memory");
    return std::move(*answer.mapped());
  }
  void dropFiles(DWORD thread, HWND window, const std::vector<std::byte>& block) override {
    WireWriter w(FrameKind::kDropFiles);
    w.put(thread);
    w.put(window);
    w.put(std::span<const std::byte>(block));
    push(w.frame());
  }
  Result<void> waitIdle(DWORD thread) override {
    uint32_t id = 0;
    {
      std::lock_guard lock(queryMu_);
      id = nextQuery_++;
      idleAnswers_[id] = false;
    }
    WireWriter w(FrameKind::kIdleQuery);
    w.put(id);
    w.put(thread);
    respond(w.frame());
    std::unique_lock lock(queryMu_);
    queryCv_.wait_for(lock, kQueryPatience, [&] { return idleAnswers_[id] || !reading_; });
    const bool idle = idleAnswers_.extract(id).mapped();
    // A program that ended has nothing left to run.
    if (!idle && reading_) return Error(fmt::format("thread {} did not become idle", thread));
    return ok();
  }
  Result<ControlState> controlState(HWND window) override {
    auto answer = ask(FrameKind::kControlQuery, [&](WireWriter& w) { w.put(window); });
    if (!answer) return answer.error();
    WireReader in(*answer);
    ControlState control = getControlState(in);
    if (in.failed()) return Error("malformed control state");
    return control;
  }
  Result<LRESULT> sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    auto answer = ask(FrameKind::kSendQuery, [&](WireWriter& w) {
      w.put(window);
      w.put(message);
      w.put(wParam);
      w.put(lParam);
    });
    if (!answer) return answer.error();
    return WireReader(*answer).get<LRESULT>();
  }
  Result<TargetCall> dropTargetCall(HWND window, const TargetCall& call,
                                    std::span<const std::u16string> paths) override {
    auto answer = ask(FrameKind::kDropTargetQuery, [&](WireWriter& w) {
      w.put(window);
      w.put(call);
      w.putTexts16(paths);
    });
    if (!answer) return answer.error();
    WireReader in(*answer);
    const auto answered = in.get<TargetCall>();
    if (in.failed()) return Error("malformed drop target answer");
    return answered;
  }
  void releaseRawInput(DWORD thread) override {
    WireWriter w(FrameKind::kRawRelease);
    w.put(thread);
    push(w.frame());
  }

 private:
  // Under the desktop's lock: never waits for the program.
  void push(const WireFrame& frame) {
    std::lock_guard lock(writeMu_);
    const size_t size = frame.head.size() + frame.tail.size();
    for (size_t sent = 0; sent < size;) {
      const ssize_t n = sendFrameFrom(fd_.get(), frame, sent, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "desktop host: process %u stopped reading (%s); cut off\n", process_,
                     std::strerror(errno));
        cut();
        return;
      }
      sent += static_cast<size_t>(n);
    }
  }
  void respond(const WireFrame& frame) {
    std::lock_guard lock(writeMu_);
    if (!writeFrame(fd_.get(), frame)) cut();
  }

  void serve();
  void handle(WireReader& in);
  void attach(uint32_t request, WireReader& in);
  Result<void> act(HostOp op, WireReader& in, WireWriter& out);
  // Asks the program a question about one of its windows; the answer's fields.
  Result<std::string> ask(FrameKind query, const std::function<void(WireWriter&)>& fill);
  // Files the program dropped on a window of the computer, which may be another program's.
  Result<HWND> dropFiles(WireReader& in);
  // The program's drag over a window of the computer: where it goes, and a call on its target.
  Result<DropSpot> dropSpot(WireReader& in);
  Result<TargetCall> dropTargetCall(WireReader& in);
  void answered(WireReader& in);
  void detach();

  DesktopHost::State& host_;
  UniqueFd fd_;
  const uint32_t index_;
  std::mutex writeMu_;
  DWORD process_ = 0;
  bool attached_ = false;
  std::mutex queryMu_;  // guards what follows
  std::condition_variable queryCv_;
  uint32_t nextQuery_ = 1;
  std::map<uint32_t, std::optional<GlobalMemoryState>> memoryAnswers_;
  std::map<uint32_t, bool> idleAnswers_;
  // Set once answered: the answer's fields, or none when the program has no such window.
  std::map<uint32_t, std::optional<std::optional<std::string>>> windowAnswers_;
  bool reading_ = true;
  // The program's drags still running, by its own ids, as the host lists them; under the desktop's lock.
  std::map<uint64_t, std::shared_ptr<DragRecord>> drags_;
  std::jthread reader_;
};

struct DesktopHost::State {
  std::shared_ptr<Desktop> desktop;
  DesktopState* desk = nullptr;
  std::string socketPath;
  UniqueFd listener;
  std::optional<WakeFd> stop;
  std::jthread acceptor;
  mutable std::mutex mu;
  std::vector<std::unique_ptr<HostedProgram>> programs;
  size_t attached = 0;

  void acceptLoop();
};

void HostedProgram::serve() {
  while (true) {
    auto frame = readFrame(fd_.get());
    if (!frame) break;
    WireReader in(frame->second);
    if (frame->first == FrameKind::kRequest) {
      handle(in);
    } else if (frame->first == FrameKind::kHookAnswer) {
      answered(in);
    } else if (frame->first == FrameKind::kMemoryAnswer) {
      const auto id = in.get<uint32_t>();
      GlobalMemoryState memory = getGlobalMemory(in);
      std::lock_guard lock(queryMu_);
      if (auto it = memoryAnswers_.find(id); it != memoryAnswers_.end() && !in.failed()) it->second = std::move(memory);
      queryCv_.notify_all();
    } else if (frame->first == FrameKind::kControlAnswer || frame->first == FrameKind::kSendAnswer ||
               frame->first == FrameKind::kDropTargetAnswer) {
      const auto id = in.get<uint32_t>();
      const bool found = in.get<bool>();
      std::lock_guard lock(queryMu_);
      if (auto it = windowAnswers_.find(id); it != windowAnswers_.end() && !in.failed()) {
        const auto* answer = reinterpret_cast<const char*>(frame->second.data()) + sizeof(uint32_t) + sizeof(bool);
        it->second = found ? std::optional(std::string(answer, frame->second.size() - sizeof(uint32_t) - sizeof(bool)))
                           : std::optional<std::string>();
      }
      queryCv_.notify_all();
    } else if (frame->first == FrameKind::kIdleAnswer) {
      const auto id = in.get<uint32_t>();
      std::lock_guard lock(queryMu_);
      if (auto it = idleAnswers_.find(id); it != idleAnswers_.end() && !in.failed()) it->second = true;
      queryCv_.notify_all();
    }
  }
  {
    std::lock_guard lock(queryMu_);
    reading_ = false;
    queryCv_.notify_all();
  }
  detach();
}

void HostedProgram::handle(WireReader& in) {
  const auto request = in.get<uint32_t>();
  const auto thread = in.get<DWORD>();
  const auto op = in.get<uint16_t>();
  if (op == static_cast<uint16_t>(HostOp::kAttach)) {
    attach(request, in);
    return;
  }
  WireWriter out(FrameKind::kResponse);
  out.put(request);
  if (!attached_) {
    wire::put(out, Result<void>(Error("desktop host: not attached")));
  } else if (op == static_cast<uint16_t>(HostOp::kDropSpot)) {
    wire::put(out, dropSpot(in));
  } else if (op == static_cast<uint16_t>(HostOp::kDropTargetCall)) {
    // Run by the host's own thread, not acting for the program's: it waits for the target's
    // thread, as the dragging thread would.
    wire::put(out, dropTargetCall(in));
  } else {
    const ActingThread acting{thread, process_, this};
    ActAs as(acting);
    if (op == static_cast<uint16_t>(HostOp::kDropFiles)) {
      wire::put(out, dropFiles(in));
    } else if (!serveSharedCall(op, *host_.desktop, in, out)) {
      // The usual success is written in place, its data after it: a clipboard block of
      // megabytes is copied into the answer once.
      WireWriter succeeded = out;
      wire::put(succeeded, Result<void>(ok()));
      if (Result<void> done = act(static_cast<HostOp>(op), in, succeeded); done) {
        out = std::move(succeeded);
      } else {
        wire::put(out, done);
      }
    }
  }
  respond(out.frame());
}

void HostedProgram::attach(uint32_t request, WireReader& in) {
  const auto process = in.get<DWORD>();
  std::u16string image = in.text16();
  WireWriter out(FrameKind::kResponse);
  out.put(request);
  if (attached_ || in.failed()) {
    wire::put(out, Result<void>(Error("desktop host: bad attachment")));
  } else {
    process_ = process;
    {
      std::lock_guard lock(host_.mu);
      ++host_.attached;
    }
    attached_ = true;
    wire::put(out, ok());
    out.put(static_cast<DWORD>(kThreadBase + index_ * kThreadRange));
    out.put(kHandleBase + (uint64_t{index_} << 32));
    // Answered under the desktop's lock, so that no change of the metrics or keys falls between.
    std::lock_guard lock(host_.desk->mu);
    host_.desk->processes[process] = std::move(image);
    putMetrics(out, ScreenMetrics{host_.desk->monitors, host_.desk->workAreas, host_.desk->dpis, host_.desk->mouseSpeed});
    out.put(host_.desk->keys);
    host_.desk->attached.push_back(this);
    respond(out.frame());
    return;
  }
  respond(out.frame());
}

Result<void> HostedProgram::act(HostOp op, WireReader& in, WireWriter& out) {
  DesktopState& d = *host_.desk;
  std::lock_guard lock(d.mu);
  SimThread& caller = d.current(*host_.desktop);
  auto mine = [&](DWORD thread) {
    const SimThread* t = d.thread(thread);
    return t != nullptr && t->remote == this;
  };
  switch (op) {
    case HostOp::kAddHook: {
      const auto handle = in.get<HHOOK>();
      const auto type = in.get<int>();
      caller.hasQueue = true;
      d.hooks.push_back(HookEntry{handle, type, {}, caller.id});
      return ok();
    }
    case HostOp::kRemoveHook: {
      const auto handle = in.get<HHOOK>();
      std::erase_if(d.hooks, [&](const HookEntry& h) { return h.handle == handle && mine(h.thread); });
      return ok();
    }
    case HostOp::kAddWindow: {
      WindowEntry w = getWindow(in);
      if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
      if (w.parent != kNoWindow && !d.windows.contains(w.parent)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
      w.thread = caller.id;
      w.process = process_;
      const HWND h = w.handle;
      const bool topLevel = !w.messageOnly && !(w.style & WS_CHILD);
      d.windows[h] = std::move(w);
      if (topLevel) d.zOrder.push_back(h);
      return ok();
    }
    case HostOp::kDragRecord: {
      const auto id = in.get<uint64_t>();
      DragRecord reported = getDragRecord(in);
      if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
      std::shared_ptr<DragRecord>& kept = drags_[id];
      if (!kept) {
        kept = std::make_shared<DragRecord>();
        keepRecent(d.drags, kept);
      }
      *kept = std::move(reported);
      if (kept->ended) {
        drags_.erase(id);
        d.dragEndedCv.notify_all();
      }
      return ok();
    }
    case HostOp::kUpdateWindow: {
      WindowEntry w = getWindow(in);
      if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
      auto it = d.windows.find(w.handle);
      if (it == d.windows.end() || !mine(it->second.thread)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
      const bool moved = it->second.rect != w.rect;
      it->second.title = std::move(w.title);
      it->second.visible = w.visible;
      it->second.rect = w.rect;
      it->second.exStyle = w.exStyle;
      it->second.style = w.style;
      it->second.dropTarget = w.dropTarget;
      if (moved) d.raiseWinEventLocked(EVENT_OBJECT_LOCATIONCHANGE, w.handle);
      return ok();
    }
    case HostOp::kRemoveWindow: {
      const auto hwnd = in.get<HWND>();
      auto it = d.windows.find(hwnd);
      if (it != d.windows.end() && mine(it->second.thread)) d.removeWindowLocked(hwnd);
      return ok();
    }
    case HostOp::kAddWinEvent: {
      WinEventEntry e;
      e.handle = in.get<HWINEVENTHOOK>();
      e.eventMin = in.get<DWORD>();
      e.eventMax = in.get<DWORD>();
      e.process = in.get<DWORD>();
      e.thread = in.get<DWORD>();
      e.flags = in.get<DWORD>();
      e.owner = caller.id;
      caller.hasQueue = true;
      d.winEventHooks.push_back(std::move(e));
      return ok();
    }
    case HostOp::kRemoveWinEvent: {
      const auto handle = in.get<HWINEVENTHOOK>();
      std::erase_if(d.winEventHooks, [&](const WinEventEntry& h) { return h.handle == handle && mine(h.owner); });
      return ok();
    }
    case HostOp::kRawDevices: {
      std::vector<RAWINPUTDEVICE> devices(std::min<uint32_t>(in.get<uint32_t>(), 16));
      for (RAWINPUTDEVICE& device : devices) device = in.get<RAWINPUTDEVICE>();
      d.registerRaw(process_, devices);
      return ok();
    }
    case HostOp::kSetClipboardData: {
      const auto format = in.get<UINT>();
      auto bytes = std::make_shared<std::vector<std::byte>>(in.lastBytes());
      blockUsed(bytes->size());
      TRY(d.setClipboardDataBy(caller.id, format, std::move(bytes), HGLOBAL{}));
      out.put(d.clipboard.sequence);
      return ok();
    }
    case HostOp::kGetClipboardData: {
      const auto format = in.get<UINT>();
      const auto held = in.get<DWORD>();
      if (d.clipboardOpener() != caller.id) return systemError(ERROR_CLIPBOARD_NOT_OPEN);
      ClipboardEntry* entry = d.clipboardEntry(format);
      // Windows sets no error for a format that is not there.
      if (entry == nullptr) return systemError(ERROR_SUCCESS);
      out.put(d.clipboard.sequence);
      out.put(entry->setAt);
      // The program that set these bytes still holds them, as a Windows program reads back the
      // block it handed over: megabytes need not travel back.
      const bool sent = held == 0 || held != entry->setAt;
      out.put(sent);
      if (sent) {
        d.renderClipboardEntry(*entry);
        blockUsed(entry->data->size());
        // Sent from the entry's bytes, which the answer keeps should the clipboard change first.
        out.putTail(*entry->data, entry->data);
      }
      return ok();
    }
    case HostOp::kPostMessage: {
      const auto hwnd = in.get<HWND>();
      const auto message = in.get<UINT>();
      const auto wParam = in.get<WPARAM>();
      const auto lParam = in.get<LPARAM>();
      auto it = d.windows.find(hwnd);
      if (it == d.windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
      d.postLocked(it->second.thread, hwnd, message, wParam, lParam);
      return ok();
    }
    case HostOp::kThreadEnded:
      d.endThreadLocked(caller.id);
      return ok();
    default:
      return Error("desktop host: unknown request " + std::to_string(static_cast<int>(op)));
  }
}

Result<std::string> HostedProgram::ask(FrameKind query, const std::function<void(WireWriter&)>& fill) {
  uint32_t id = 0;
  {
    std::lock_guard lock(queryMu_);
    id = nextQuery_++;
    windowAnswers_[id].reset();
  }
  WireWriter w(query);
  w.put(id);
  fill(w);
  respond(w.frame());
  std::unique_lock lock(queryMu_);
  queryCv_.wait_for(lock, kQueryPatience, [&] { return windowAnswers_[id].has_value() || !reading_; });
  auto answer = windowAnswers_.extract(id);
  if (!answer.mapped()) return Error("process " + std::to_string(process_) + " did not answer for its window");
  if (!*answer.mapped()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return std::move(**answer.mapped());
}

Result<HWND> HostedProgram::dropFiles(WireReader& in) {
  const auto window = in.get<HWND>();
  const auto at = in.get<POINT>();
  const std::vector<std::u16string> paths = in.texts16();
  if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
  return dropFilesOn(*host_.desktop, window, paths, at);
}

Result<DropSpot> HostedProgram::dropSpot(WireReader& in) {
  const auto at = in.get<POINT>();
  if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(host_.desk->mu);
  return dropSpotLocked(*host_.desk, at);
}

Result<TargetCall> HostedProgram::dropTargetCall(WireReader& in) {
  const auto window = in.get<HWND>();
  auto call = in.get<TargetCall>();
  const std::vector<std::u16string> paths = in.texts16();
  if (in.failed()) return systemError(ERROR_INVALID_PARAMETER);
  TRY(callAnyTarget(*host_.desktop, window, call, nullptr, [&] { return paths; }));
  return call;
}

void HostedProgram::answered(WireReader& in) {
  const auto id = in.get<uint64_t>();
  const auto thread = in.get<DWORD>();
  const auto result = in.get<LRESULT>();
  std::lock_guard lock(host_.desk->mu);
  SimThread* t = host_.desk->thread(thread);
  if (t == nullptr || t->remote != this) return;
  auto it = std::find_if(t->calls.begin(), t->calls.end(), [&](const auto& call) { return call->id == id; });
  if (it == t->calls.end()) return;  // answered after its time-out: the event went on
  (*it)->result = result;
  (*it)->done = true;
  t->calls.erase(it);
  host_.desk->hookCv.notify_all();
}

void HostedProgram::detach() {
  {
    std::lock_guard lock(host_.desk->mu);
    DesktopState& d = *host_.desk;
    std::vector<DWORD> threads;
    for (const auto& [id, t] : d.threads) {
      if (t.remote == this) threads.push_back(id);
    }
    // What a process leaves when it ends: the system drops its hooks (a hook call waiting for
    // it ends now), windows, hot keys, clipboard ownership and hold.
    for (DWORD id : threads) d.endThreadLocked(id);
    std::erase(d.attached, this);
    if (attached_) {
      std::erase_if(d.raw, [&](const auto& r) { return r.first.first == process_; });
      if (process_ != d.processId) d.processes.erase(process_);
    }
    d.wakeAll();
  }
  std::lock_guard lock(host_.mu);
  if (attached_) --host_.attached;
}

void DesktopHost::State::acceptLoop() {
  uint32_t index = 1;
  while (auto client = acceptClient(listener.get(), *stop)) {
    ::setsockopt(client->get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    std::lock_guard lock(mu);
    programs.push_back(std::make_unique<HostedProgram>(*this, std::move(*client), index++));
    programs.back()->start();
  }
}

DesktopHost::DesktopHost(std::unique_ptr<State> state) : s_(std::move(state)) {}

Result<std::unique_ptr<DesktopHost>> DesktopHost::start(std::shared_ptr<Desktop> desktop, const std::string& folder) {
  TRY(seedRegistry(folder));
  {
    std::lock_guard lock(desktop->s_->mu);
    desktop->s_->hostFolder = folder;
  }
  auto s = std::make_unique<State>();
  s->desk = desktop->s_.get();
  s->desktop = std::move(desktop);
  s->socketPath = folder + "/" + kProgramsSocketName;
  // Only this user's programs may attach, whatever the folder's mode.
  s->listener = TRY(listenForThisUser(s->socketPath));
  s->stop = TRY(WakeFd::create());
  State* raw = s.get();
  s->acceptor = std::jthread([raw] { raw->acceptLoop(); });
  return std::unique_ptr<DesktopHost>(new DesktopHost(std::move(s)));
}

DesktopHost::~DesktopHost() {
  s_->stop->signal();
  if (s_->acceptor.joinable()) s_->acceptor.join();
  std::vector<std::unique_ptr<HostedProgram>> programs;
  {
    std::lock_guard lock(s_->mu);
    programs = std::move(s_->programs);
  }
  for (auto& program : programs) program->cut();
  programs.clear();  // joins each reader once it has detached its program
  ::unlink(s_->socketPath.c_str());
}

const std::string& DesktopHost::socketPath() const { return s_->socketPath; }

size_t DesktopHost::programs() const {
  std::lock_guard lock(s_->mu);
  return s_->attached;
}

}  // namespace vrel::win
