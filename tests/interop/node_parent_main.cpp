// Starts a Windows program as the user interface starts the node, hidden with its three
// standard streams on pipes of its own, and relays them to this program's streams, so that a
// test on Linux talks to it as the user interface would. Ends with the program's exit code.
//
// vrel-node-parent <program> <argument>...
// An argument "{parent}" becomes this program's process id.
//
// Under Wine, a program whose standard input is a Linux pipe cannot read it with a close in
// view (PeekNamedPipe answers ERROR_NOT_SUPPORTED there, CancelSynchronousIo ERROR_NOT_FOUND);
// the pipes made here are the system's own, as the user interface's are.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/process.h"

namespace {

using namespace vrel;

void writeAll(HANDLE out, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, data, size, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

// Under load, Wine 8.0 now and then never ends the read of a pipe whose writer has exited
// (Windows ends it with ERROR_BROKEN_PIPE). Once the program has ended, its output relays are
// given this long without a read before their pipes are closed.
constexpr auto kQuietAfterExit = std::chrono::seconds(3);

// When the output relays last read, and how many still run.
struct RelayActivity {
  std::mutex mu;
  std::condition_variable changed;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  int running = 2;

  void note(bool ended) {
    {
      const std::lock_guard lock(mu);
      last = std::chrono::steady_clock::now();
      if (ended) --running;
    }
    changed.notify_all();
  }
  // Returns when both relays have ended, or none has read for kQuietAfterExit.
  void waitForTheEnd() {
    std::unique_lock lock(mu);
    while (!changed.wait_until(lock, last + kQuietAfterExit, [&] { return running == 0; })) {
      if (std::chrono::steady_clock::now() >= last + kQuietAfterExit) return;
    }
  }
};

// The program's output, as it comes, to one of this program's own streams.
void relayOut(PipeReader* from, DWORD to, RelayActivity* activity) {
  const HANDLE out = ::GetStdHandle(to);
  std::vector<char> buffer(1 << 16);
  for (auto n = from->read(buffer); n && *n > 0; n = from->read(buffer)) {
    writeAll(out, buffer.data(), static_cast<DWORD>(*n));
    activity->note(false);
  }
  activity->note(true);
}

// This program's input to the program's, closed at its end. Nothing wakes this read: the
// program's end ends this one, the read with it.
void relayIn(PipeWriter* to) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> buffer(1 << 16);
  DWORD n = 0;
  while (::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0) {
    if (!to->write(std::string_view(buffer.data(), n))) break;
  }
  to->close();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = programParameters(argc, argv);
  if (args.empty()) {
    std::fputs("usage: vrel-node-parent <program> <argument>...\n", stderr);
    return 2;
  }
  for (std::string& arg : args) {
    if (arg == "{parent}") arg = std::to_string(currentProcessId());
  }
  auto child = Process::start(ProcessOptions{.program = args.front(),
                                             .args = {args.begin() + 1, args.end()},
                                             .input = Stdio::kPipe,
                                             .output = Stdio::kPipe,
                                             .errors = Stdio::kPipe});
  if (!child) {
    std::fprintf(stderr, "vrel-node-parent: %s\n", child.error().text().c_str());
    return 125;
  }
  std::thread(relayIn, child->input()).detach();
  RelayActivity activity;
  std::thread output(relayOut, child->output(), STD_OUTPUT_HANDLE, &activity);
  std::thread errors(relayOut, child->errors(), STD_ERROR_HANDLE, &activity);
  auto status = child->wait();
  activity.note(false);
  activity.waitForTheEnd();
  child->output()->close();
  child->errors()->close();
  output.join();
  errors.join();
  // At once: the input's relay may still be reading.
  ::ExitProcess(status ? static_cast<UINT>(status->code) : 125u);
}
