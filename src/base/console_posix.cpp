#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/console.h"
#include "base/console_detail.h"

namespace vrel::detail {

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

int gPipe[2] = {-1, -1};

void onSignal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  (void)!::write(gPipe[1], &byte, 1);
  errno = saved;
}

uint32_t eventOf(int sig) {
  switch (sig) {
    case SIGINT: return kConsoleCtrlC;
    case SIGHUP: return kConsoleClose;
    default: return kConsoleShutdown;
  }
}

void watch() {
  while (true) {
    unsigned char sig = 0;
    ssize_t n = ::read(gPipe[0], &sig, 1);
    if (n == 1) {
      if (dispatchConsoleEvent(eventOf(sig))) continue;
      // Nobody handled it: the default action, as the system's default handler ends the process.
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

Result<void> startConsoleNotifications() {
  if (::pipe2(gPipe, O_CLOEXEC) != 0) return Error::fromErrno("pipe2", errno);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) {
    if (::sigaction(sig, &action, nullptr) != 0) return Error::fromErrno("sigaction", errno);
  }
  std::thread(watch).detach();
  return ok();
}

}  // namespace vrel::detail
