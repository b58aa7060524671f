#include "win/control_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/json.h"
#include "base/lines.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/control_request.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/local_socket.h"

namespace vrel::win {

namespace {

// Room for an image that a "copy" puts on the clipboard.
constexpr size_t kMaxRequestBytes = 64 << 20;

void writeRecord(json::Writer& w, const InjectedRecord& r) {
  auto o = w.object();
  std::string extra;
  if (r.input.type == INPUT_MOUSE) {
    const MOUSEINPUT& mi = r.input.mi;
    o.field("type", std::string("mouse")).field("dx", mi.dx).field("dy", mi.dy);
    o.field("mouse_data", mi.mouseData).field("flags", mi.dwFlags);
    extra = fmt::format("{:#x}", mi.dwExtraInfo);
  } else {
    const KEYBDINPUT& ki = r.input.ki;
    o.field("type", std::string("keyboard")).field("vk", ki.wVk).field("scan", ki.wScan).field("flags", ki.dwFlags);
    extra = fmt::format("{:#x}", ki.dwExtraInfo);
  }
  o.field("extra_info", extra).field("thread", r.threadId).field("pid", r.processId);
}

// Reads a client socket, woken by the endpoint's stop.
class SocketReader : public Reader {
 public:
  SocketReader(int fd, const WakeFd& stop) : fd_(fd), stop_(stop) {}
  Result<size_t> read(std::span<char> buffer) override {
    while (true) {
      auto ready = TRY(waitFd(fd_, POLLIN, &stop_, Deadline::never()));
      if (ready == FdWait::kWoken) return Error::of(kClosed);
      ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return Error::of(kEndOfStream);
      if (errno != EINTR && errno != EAGAIN) return vrel::systemError(errno);
    }
  }

 private:
  int fd_;
  const WakeFd& stop_;
};

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void logRecord(const UniqueFd& log, const InjectedRecord& r) {
  json::Writer w;
  writeRecord(w, r);
  auto text = std::move(w).finish();
  if (!text) return;
  *text += '\n';
  // One write per record: appends of this size are not interleaved with another writer's.
  (void)!::write(log.get(), text->data(), text->size());
}

}  // namespace

struct ControlEndpoint::State {
  Desktop* desktop = nullptr;
  std::string socketPath;
  std::string logPath;
  UniqueFd listener;
  // Shared with the desktop's sink, which a thread may still be calling after the endpoint
  // unregistered it.
  std::shared_ptr<const UniqueFd> log;
  std::optional<WakeFd> stop;
  std::jthread acceptor;
  // Clients run detached, so a client that ended leaves no thread to reap behind it; the
  // endpoint's end waits until none is left.
  std::mutex mu;
  std::condition_variable clientsEnded;
  size_t clients = 0;

  Result<void> act(const ControlRequest& r, json::ObjectWriter& answer, json::Writer& w);
  std::string handle(std::string_view line);
  void serve(UniqueFd client);
  void acceptLoop();
};

Result<void> ControlEndpoint::State::act(const ControlRequest& r, json::ObjectWriter& answer, json::Writer& w) {
  Driver& d = desktop->driver();
  if (r.op == "move") return d.moveBy(r.dx, r.dy);
  if (r.op == "move_to") return d.moveTo(r.x, r.y);
  if (r.op == "button") return d.button(TRY(buttonNamed(r.button)), r.down);
  if (r.op == "click") return d.click(TRY(buttonNamed(r.button)));
  if (r.op == "wheel") return d.wheel(r.delta);
  if (r.op == "hwheel") return d.hwheel(r.delta);
  if (r.op == "key") return d.key(r.scan, r.extended, r.down);
  if (r.op == "key_vk") return d.keyVk(r.vk, r.down);
  if (r.op == "type") return d.typeText(r.text);
  if (r.op == "foreground") {
    RECT screen{desktop->getSystemMetrics(SM_XVIRTUALSCREEN), desktop->getSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    screen.right = screen.left + desktop->getSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + desktop->getSystemMetrics(SM_CYVIRTUALSCREEN);
    HWND window = d.createWindow(ForeignWindow{u"", utf16::fromUtf8(r.title), r.pid, utf16::fromUtf8(r.image), screen});
    TRY(d.setForeground(window));
    answer.field("window", static_cast<uint64_t>(window));
    return ok();
  }
  if (r.op == "screens") {
    std::vector<RECT> monitors;
    for (const auto& m : r.monitors) {
      if (m.size() != 4 || m[2] <= m[0] || m[3] <= m[1]) return Error("a monitor is [left, top, right, bottom]");
      monitors.push_back(RECT{m[0], m[1], m[2], m[3]});
    }
    if (monitors.empty()) return Error("no monitor");
    if (r.dpis.empty() && r.work.empty()) {
      d.setMonitors(std::move(monitors));
      return ok();
    }
    std::vector<MonitorLayout> screens;
    for (size_t i = 0; i < monitors.size(); ++i) {
      MonitorLayout screen{monitors[i], monitors[i], i < r.dpis.size() ? r.dpis[i] : 96};
      if (i < r.work.size()) {
        const auto& a = r.work[i];
        if (a.size() != 4 || a[2] <= a[0] || a[3] <= a[1]) return Error("a work area is [left, top, right, bottom]");
        screen.work = RECT{a[0], a[1], a[2], a[3]};
      }
      if (screen.dpi == 0) return Error("a DPI is positive");
      screens.push_back(screen);
    }
    d.setScreens(std::move(screens));
    return ok();
  }
  if (r.op == "injected") {
    w.key("records");
    w.beginArray();
    for (const InjectedRecord& rec : d.injected()) writeRecord(w, rec);
    w.endArray();
    return ok();
  }
  if (r.op == "clear_injected") {
    d.clearInjected();
    return ok();
  }
  if (r.op == "state") {
    POINT cursor = d.cursorPos();
    w.key("cursor");
    {
      auto c = w.object();
      c.field("x", cursor.x).field("y", cursor.y);
    }
    answer.field("cursor_hidden", d.cursorHidden());
    std::vector<uint64_t> keysDown;
    for (int vk = 1; vk < 255; ++vk) {
      if (d.keyDown(static_cast<uint8_t>(vk))) keysDown.push_back(static_cast<uint64_t>(vk));
    }
    answer.field("keys_down", keysDown);
    answer.field("hooks", static_cast<uint64_t>(d.hooks().size()));
    answer.field("foreground", static_cast<uint64_t>(desktop->getForegroundWindow()));
    return ok();
  }
  if (auto done = clipboardOperation(*desktop, r, answer, w)) return *done;
  if (auto done = windowOperation(*desktop, r, answer, w)) return *done;
  if (auto done = snapshotOperation(*desktop, r, answer)) return *done;
  if (auto done = boxOperation(*desktop, r, answer, w)) return *done;
  if (auto done = personOperation(*desktop, r, answer, w)) return *done;
  if (auto done = systemOperation(r, w)) return *done;
  return Error("unknown op \"" + r.op + "\"");
}

std::string ControlEndpoint::State::handle(std::string_view line) {
  auto request = json::decode<ControlRequest>(line, json::kStrict);
  json::Writer w;
  std::optional<Error> failure;
  {
    auto answer = w.object();
    if (!request) {
      failure = request.error();
    } else if (auto done = act(*request, answer, w); !done) {
      failure = done.error();
    }
    answer.field("ok", !failure.has_value());
    if (failure) answer.field("error", failure->text());
  }
  auto text = std::move(w).finish();
  return (text ? *text : std::string(R"({"ok":false,"error":"answer cannot be encoded"})")) + "\n";
}

void ControlEndpoint::State::serve(UniqueFd client) {
  SocketReader reader(client.get(), *stop);
  LineReader lines(reader, kMaxRequestBytes);
  while (true) {
    auto line = lines.next();
    if (!line || !sendAll(client.get(), handle(*line))) return;
  }
}

void ControlEndpoint::State::acceptLoop() {
  while (auto client = acceptClient(listener.get(), *stop)) {
    {
      std::lock_guard lock(mu);
      ++clients;
    }
    std::thread([this, client = std::move(*client)]() mutable {
      serve(std::move(client));
      // Notified under the lock: once it is released the endpoint may be gone.
      std::lock_guard lock(mu);
      if (--clients == 0) clientsEnded.notify_all();
    }).detach();
  }
}

ControlEndpoint::ControlEndpoint(std::unique_ptr<State> state) : s_(std::move(state)) {}

Result<std::unique_ptr<ControlEndpoint>> ControlEndpoint::start(Desktop& desktop, const std::string& folder,
                                                                const std::string& name) {
  auto s = std::make_unique<State>();
  s->desktop = &desktop;
  s->socketPath = folder + "/" + name + ".sock";
  s->logPath = folder + "/" + name + ".input.jsonl";
  int log = ::open(s->logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return Error::file("open", s->logPath, vrel::systemError(errno));
  s->log = std::make_shared<const UniqueFd>(log);
  s->listener = TRY(listenForThisUser(s->socketPath));
  s->stop = TRY(WakeFd::create());
  State* raw = s.get();
  desktop.driver().onInjected([log = s->log](const InjectedRecord& r) { logRecord(*log, r); });
  s->acceptor = std::jthread([raw] { raw->acceptLoop(); });
  return std::unique_ptr<ControlEndpoint>(new ControlEndpoint(std::move(s)));
}

ControlEndpoint::~ControlEndpoint() {
  s_->desktop->driver().onInjected(nullptr);
  s_->stop->signal();
  if (s_->acceptor.joinable()) s_->acceptor.join();
  {
    std::unique_lock lock(s_->mu);
    s_->clientsEnded.wait(lock, [&] { return s_->clients == 0; });
  }
  ::unlink(s_->socketPath.c_str());
}

const std::string& ControlEndpoint::socketPath() const { return s_->socketPath; }
const std::string& ControlEndpoint::inputLogPath() const { return s_->logPath; }

std::string controlEndpointName() {
  auto path = executablePath();
  std::string program = path ? std::filesystem::path(*path).filename().string() : "program";
  return program + "-" + std::to_string(currentProcessId());
}

void startControlEndpointFromEnvironment(Desktop& desktop) {
  const char* folder = std::getenv(kControlFolderVariable);
  if (folder == nullptr || *folder == '\0') return;
  auto endpoint = ControlEndpoint::start(desktop, folder, controlEndpointName());
  if (!endpoint) {
    std::fprintf(stderr, "simulated desktop control endpoint: %s\n", endpoint.error().text().c_str());
    return;
  }
  // Lives as long as the process's desktop, which is never destroyed.
  static auto* kept = new std::vector<std::unique_ptr<ControlEndpoint>>();
  kept->push_back(std::move(*endpoint));
}

}  // namespace vrel::win
