#include "win/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "win/constants.h"

namespace vrel::win {

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

struct Handlers {
  std::mutex mu;
  std::vector<std::pair<uint64_t, ConsoleCtrlHandler>> list;  // registration order
  uint64_t next = 1;
  bool started = false;
  // The handler being called, so that its removal can wait for the call to return.
  uint64_t running = 0;
  std::thread::id dispatcher;
  std::condition_variable returned;
};

Handlers& handlers() {
  static auto* h = new Handlers();  // lives as long as the signal handlers that use it
  return *h;
}

int gPipe[2] = {-1, -1};

void onSignal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  (void)!::write(gPipe[1], &byte, 1);
  errno = saved;
}

DWORD ctrlTypeOf(int sig) {
  switch (sig) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
  }
}

// Calls the handler registered as `id` unless it was removed meanwhile; nullopt then.
std::optional<bool> callHandler(uint64_t id, int sig) {
  Handlers& h = handlers();
  std::unique_lock lock(h.mu);
  auto entry = std::find_if(h.list.begin(), h.list.end(), [&](const auto& e) { return e.first == id; });
  if (entry == h.list.end()) return std::nullopt;
  ConsoleCtrlHandler handler = entry->second;
  h.running = id;
  lock.unlock();
  bool handled = handler(ctrlTypeOf(sig));
  lock.lock();
  h.running = 0;
  h.returned.notify_all();
  return handled;
}

void dispatch(int sig) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lock(handlers().mu);
    for (auto it = handlers().list.rbegin(); it != handlers().list.rend(); ++it) ids.push_back(it->first);
  }
  for (uint64_t id : ids) {
    if (callHandler(id, sig).value_or(false)) return;
  }
  // Nobody handled it: the default action, as the system's default handler ends the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watch() {
  {
    std::lock_guard lock(handlers().mu);
    handlers().dispatcher = std::this_thread::get_id();
  }
  while (true) {
    unsigned char byte = 0;
    ssize_t n = ::read(gPipe[0], &byte, 1);
    if (n == 1) {
      dispatch(byte);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

Result<void> startLocked() {
  if (handlers().started) return ok();
  if (::pipe2(gPipe, O_CLOEXEC) != 0) return Error::fromErrno("pipe2", errno);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) {
    if (::sigaction(sig, &action, nullptr) != 0) return Error::fromErrno("sigaction", errno);
  }
  std::thread(watch).detach();
  handlers().started = true;
  return ok();
}

}  // namespace

ConsoleCtrlRegistration::~ConsoleCtrlRegistration() {
  if (id_ == 0) return;
  Handlers& h = handlers();
  std::unique_lock lock(h.mu);
  std::erase_if(h.list, [&](const auto& entry) { return entry.first == id_; });
  // A call under way keeps using the handler's captures; a handler that removes itself
  // cannot wait for its own return.
  if (std::this_thread::get_id() != h.dispatcher) h.returned.wait(lock, [&] { return h.running != id_; });
}

Result<ConsoleCtrlRegistration> setConsoleCtrlHandler(ConsoleCtrlHandler handler) {
  std::lock_guard lock(handlers().mu);
  TRY(startLocked());
  uint64_t id = handlers().next++;
  handlers().list.emplace_back(id, std::move(handler));
  return ConsoleCtrlRegistration(id);
}

}  // namespace vrel::win
