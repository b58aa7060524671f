#include "win/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

void dispatch(int sig) {
  std::vector<ConsoleCtrlHandler> current;
  {
    std::lock_guard lock(handlers().mu);
    for (auto it = handlers().list.rbegin(); it != handlers().list.rend(); ++it) current.push_back(it->second);
  }
  for (const ConsoleCtrlHandler& h : current) {
    if (h(ctrlTypeOf(sig))) return;
  }
  // Nobody handled it: the default action, as the system's default handler ends the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watch() {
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
  std::lock_guard lock(handlers().mu);
  std::erase_if(handlers().list, [&](const auto& entry) { return entry.first == id_; });
}

Result<ConsoleCtrlRegistration> setConsoleCtrlHandler(ConsoleCtrlHandler handler) {
  std::lock_guard lock(handlers().mu);
  TRY(startLocked());
  uint64_t id = handlers().next++;
  handlers().list.emplace_back(id, std::move(handler));
  return ConsoleCtrlRegistration(id);
}

}  // namespace vrel::win
