// vrel-desktop-host FOLDER: the desktop of one simulated computer, for process-level tests and
// the demo. Programs started with VREL_WIN_DESKTOP=FOLDER attach to it through
// "FOLDER/programs.sock"; the harness drives the computer through its control endpoint
// "FOLDER/desktop.sock" (win/control_endpoint.h), which logs every injected record, with the
// injecting process, to "FOLDER/desktop.input.jsonl". Prints "ready" once both listen and runs
// until SIGTERM, SIGINT or SIGHUP. Exit status 1 when it cannot start, 2 on a usage error.
#include <csignal>
#include <cstdio>

#include "base/block_reuse.h"
#include "win/control_endpoint.h"
#include "win/desktop.h"
#include "win/desktop_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // Clipboard blocks of megabytes come and go through the programs' links.
  vrel::reuseLargeBlocks();
  // Blocked before any thread starts, so that only the wait below takes them.
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  auto desktop = vrel::win::Desktop::create();
  auto host = vrel::win::DesktopHost::start(desktop, argv[1]);
  if (!host) {
    std::fprintf(stderr, "desktop host: %s\n", host.error().text().c_str());
    return 1;
  }
  auto control = vrel::win::ControlEndpoint::start(*desktop, argv[1], "desktop");
  if (!control) {
    std::fprintf(stderr, "desktop host: control endpoint: %s\n", control.error().text().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stops, &signal);
  return 0;
}
