// Child processes started directly (never through a shell), their pipes and their end, and
// watching another process for its end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/fd.h"
#include "base/pipe.h"
#include "base/result.h"

namespace vrel {

// A pipe for a child's standard stream could not be made.
inline constexpr ErrorKind ErrPipeFailed{"pipe failed"};

// kFile: the stream writes to ProcessOptions::file. kOutput (for errors only): the errors go
// wherever the output goes, so a reader sees both in the order they were written.
enum class Stdio { kNull, kPipe, kInherit, kFile, kOutput };

struct ProcessOptions {
  std::string program;              // a path (from workingDir when relative); no PATH search
  std::vector<std::string> args{};  // after the program's name
  // Added to the inherited environment, replacing inherited variables of the same name.
  std::vector<std::pair<std::string, std::string>> addedEnv{};
  // Inherited variables the child must not see (an added variable of the same name stays).
  std::vector<std::string> removedEnv{};
  std::string workingDir{};  // empty: this process's
  Stdio input = Stdio::kNull;
  Stdio output = Stdio::kNull;
  Stdio errors = Stdio::kNull;
  int file = -1;  // for kFile: a descriptor of this process, which stays open here
  // A session of its own (on Windows a process group of its own), so that signals or console
  // events to this process's group miss the child.
  bool newSession = false;
};

struct ExitStatus {
  // The exit code, or -1 when a signal ended the process. On Windows the 32-bit exit code as
  // it is, and a killed process has code 1.
  int code = -1;
  int signal = 0;  // the signal that ended it, or 0 (always on Windows)
  bool success() const { return code == 0; }
  // "exit status 3" or "signal: killed".
  std::string text() const;
};

class Process {
 public:
  // Starts the program with default signal handling and no blocked signal (on Windows hidden:
  // no console and no shown window). Pipes are private to the child: no other child
  // inherits them.
  static Result<Process> start(const ProcessOptions& options);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  // Kills and reaps a child that is still held (see release()).
  ~Process();

  pid_t pid() const;
  // The parent's ends of the pipes; null for a stream that is not a pipe.
  PipeWriter* input() const;
  PipeReader* output() const;
  PipeReader* errors() const;

  // Waits for the end and reaps the child; kTimedOut when `deadline` passes first. Several
  // threads may wait at once and all see the same status.
  Result<ExitStatus> wait(Deadline deadline = Deadline::never());
  // The same, ending with the context's error when the context ends first.
  Result<ExitStatus> wait(const Context& ctx);
  // Kills the child; success when it has already ended.
  Result<void> kill();
  // Lets the child live on by itself: destruction no longer kills or reaps it.
  void release();

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  // Waits until `deadline`, or the end of `ctx` when one is given.
  Result<ExitStatus> waitUntil(const Context* ctx, Deadline deadline);
  std::unique_ptr<State> state_;
};

// A hold on another process (not necessarily a child) that shows when it ends.
class ProcessWatch {
 public:
  // Fails when there is no process with that id.
  static Result<ProcessWatch> open(pid_t pid);
  ProcessWatch(ProcessWatch&&) noexcept;
  ProcessWatch& operator=(ProcessWatch&&) noexcept;
  ~ProcessWatch();
  // Waits for the end of the process; the context's error when the context ends first and
  // the process is still running (one that has ended is reported so, late or not).
  Result<void> wait(const Context& ctx) const;
  // Kills the process held, never another that took its id; success when it has already ended.
  Result<void> kill() const;

 private:
  struct Held;  // the system's hold on the process
  explicit ProcessWatch(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

pid_t currentProcessId();
// Whether a process of that id runs, one of another user's included.
bool processExists(pid_t pid);
// The process id that the system records as this process's parent. Windows keeps that id
// after the parent has ended, so there it is 0 once no process started before this one
// holds it: the parent's end shows as a change, as it does on POSIX.
pid_t parentProcessId();
// The name of this computer on the network, if the system gives one.
std::optional<std::string> hostName();
// The path of this process's program file.
Result<std::string> executablePath();

}  // namespace vrel
