#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/command_line.h"
#include "base/process_detail.h"

extern char** environ;

namespace vrel {

struct Process::State {
  pid_t pid = -1;
  UniqueFd pidfd;
  std::unique_ptr<PipeWriter> input;
  std::unique_ptr<PipeReader> output;
  std::unique_ptr<PipeReader> errors;
  std::mutex mu;
  std::optional<ExitStatus> status;  // set once the child is reaped
  bool released = false;
};

namespace {

// Through syscall(): this C library's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::vector<std::string_view> inherited;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) inherited.emplace_back(*entry);
  return detail::childEnvironment(inherited, options, false);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

Error pipeFailure(std::string_view op) {
  Error cause = Error::fromErrno(op, errno);
  return Error::of(ErrPipeFailed, cause.text(), cause);
}

// Keeps a child's end off 0, 1 and 2, where a later dup2 of another stream would close it
// (a parent started without standard streams gets those numbers from pipe2).
Result<void> moveAboveStandardStreams(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return ok();
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return pipeFailure("start process: move pipe");
  fd.reset(moved);
  return ok();
}

constexpr int kPipeBytes = 1 << 20;

struct ChildStream {
  UniqueFd parentEnd;
  UniqueFd childEnd;
};

Result<ChildStream> makePipe(bool childReads) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return pipeFailure("start process: pipe");
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  ChildStream stream = childReads ? ChildStream{std::move(writeEnd), std::move(readEnd)}
                                  : ChildStream{std::move(readEnd), std::move(writeEnd)};
  TRY(moveAboveStandardStreams(stream.childEnd));
  if (::fcntl(stream.parentEnd.get(), F_SETFL, O_NONBLOCK) != 0) return pipeFailure("start process: pipe");
  // Lines of megabytes (a clipboard text, an image) then cross in a few wake-ups of the reader
  // instead of one per 64 KiB. Best effort: the system may hold pipes to less.
  (void)::fcntl(stream.parentEnd.get(), F_SETPIPE_SZ, kPipeBytes);
  return stream;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

ExitStatus decodeStatus(int raw) {
  if (WIFSIGNALED(raw)) return ExitStatus{.code = -1, .signal = WTERMSIG(raw)};
  return ExitStatus{.code = WEXITSTATUS(raw), .signal = 0};
}

// Shared with the cancel callback: a context that is ending may still run the callback
// after the waiter has left.
Result<std::shared_ptr<WakeFd>> sharedWakeFd() { return std::make_shared<WakeFd>(TRY(WakeFd::create())); }

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string ExitStatus::text() const {
  if (signal == 0) return fmt::format("exit status {}", code);
  std::string name = ::strsignal(signal);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "signal: " + name;
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  if (!state_->released && !state_->status) killAndReap(state_->pid);
}

Result<Process> Process::start(const ProcessOptions& options) {
  TRY(detail::checkProcessOptions(options));
  auto state = std::make_unique<State>();
  SpawnSetup setup;
  // The setup calls fail only without memory; a lost one would give the child a wrong stream.
  int setupFailure = 0;
  auto note = [&setupFailure](int rc) {
    if (setupFailure == 0) setupFailure = rc;
  };
  if (!options.workingDir.empty()) note(posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str()));

  const Stdio modes[3] = {options.input, options.output, options.errors};
  ChildStream streams[3];
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == Stdio::kPipe) {
      streams[fd] = TRY(makePipe(fd == STDIN_FILENO));
      note(posix_spawn_file_actions_adddup2(&setup.actions, streams[fd].childEnd.get(), fd));
    } else if (modes[fd] == Stdio::kNull) {
      note(posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0));
    } else if (modes[fd] == Stdio::kFile) {
      note(posix_spawn_file_actions_adddup2(&setup.actions, options.file, fd));
    } else if (modes[fd] == Stdio::kOutput) {
      // The output was set up first: the errors take what fd 1 became.
      note(posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, fd));
    }
  }
  if (streams[0].parentEnd.valid()) state->input = TRY(PipeWriter::adopt(std::move(streams[0].parentEnd)));
  if (streams[1].parentEnd.valid()) state->output = TRY(PipeReader::adopt(std::move(streams[1].parentEnd)));
  if (streams[2].parentEnd.valid()) state->errors = TRY(PipeReader::adopt(std::move(streams[2].parentEnd)));

  // The child must not inherit what this process blocks or ignores (SIGPIPE, for one).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (options.newSession ? POSIX_SPAWN_SETSID : 0);
  note(posix_spawnattr_setflags(&setup.attr, flags));
  note(posix_spawnattr_setsigmask(&setup.attr, &none));
  note(posix_spawnattr_setsigdefault(&setup.attr, &all));
  if (setupFailure != 0) return Error::file("start", options.program, wrap(systemError(setupFailure), "spawn setup"));

  std::vector<std::string> argvTexts{options.program};
  argvTexts.insert(argvTexts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envTexts = childEnvironment(options);
  std::vector<char*> argv = pointersTo(argvTexts);
  std::vector<char*> envp = pointersTo(envTexts);

  int rc = ::posix_spawn(&state->pid, options.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return Error::file("start", options.program, systemError(rc));
  state->pidfd.reset(openPidfd(state->pid));
  if (!state->pidfd.valid()) {
    int openErrno = errno;
    killAndReap(state->pid);
    return Error::file("start", options.program, wrap(systemError(openErrno), "pidfd_open"));
  }
  return Process(std::move(state));
}

pid_t Process::pid() const { return state_->pid; }
PipeWriter* Process::input() const { return state_->input.get(); }
PipeReader* Process::output() const { return state_->output.get(); }
PipeReader* Process::errors() const { return state_->errors.get(); }

Result<ExitStatus> Process::wait(Deadline deadline) { return waitUntil(nullptr, deadline); }

Result<ExitStatus> Process::wait(const Context& ctx) { return waitUntil(&ctx, Deadline::never()); }

Result<ExitStatus> Process::waitUntil(const Context* ctx, Deadline deadline) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.status) return *s.status;
  }
  std::shared_ptr<WakeFd> wake;
  CancelCallback onDone;
  if (ctx) {
    wake = TRY(sharedWakeFd());
    onDone = ctx->onDone([wake] { wake->signal(); });
  }
  switch (TRY(waitFd(s.pidfd.get(), POLLIN, wake.get(), deadline))) {
    case FdWait::kTimedOut:
      return Error::of(kTimedOut, "wait for process: timed out");
    case FdWait::kWoken:
      return *ctx->err();
    case FdWait::kReady:
      break;
  }
  std::lock_guard lock(s.mu);
  if (s.status) return *s.status;
  int raw = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(s.pid, &raw, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) return Error::fromErrno("wait for process", errno);
  s.status = decodeStatus(raw);
  return *s.status;
}

Result<void> Process::kill() {
  std::lock_guard lock(state_->mu);
  if (state_->status) return ok();
  if (signalPidfd(state_->pidfd.get(), SIGKILL) != 0 && errno != ESRCH) {
    return Error::fromErrno("kill process", errno);
  }
  return ok();
}

void Process::release() {
  std::lock_guard lock(state_->mu);
  state_->released = true;
}

struct ProcessWatch::Held {
  UniqueFd pidfd;
};

ProcessWatch::ProcessWatch(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProcessWatch::ProcessWatch(ProcessWatch&&) noexcept = default;
ProcessWatch& ProcessWatch::operator=(ProcessWatch&&) noexcept = default;
ProcessWatch::~ProcessWatch() = default;

Result<ProcessWatch> ProcessWatch::open(pid_t pid) {
  UniqueFd pidfd(openPidfd(pid));
  if (!pidfd.valid()) return wrap(systemError(errno), fmt::format("watch process {}", pid));
  return ProcessWatch(std::make_unique<Held>(std::move(pidfd)));
}

Result<void> ProcessWatch::wait(const Context& ctx) const {
  auto wake = TRY(sharedWakeFd());
  CancelCallback onDone = ctx.onDone([wake] { wake->signal(); });
  if (TRY(waitFd(held_->pidfd.get(), POLLIN, wake.get(), Deadline::never())) == FdWait::kReady) return ok();
  pollfd ended{.fd = held_->pidfd.get(), .events = POLLIN, .revents = 0};
  if (::poll(&ended, 1, 0) == 1) return ok();
  return *ctx.err();
}

Result<void> ProcessWatch::kill() const {
  if (signalPidfd(held_->pidfd.get(), SIGKILL) != 0 && errno != ESRCH) return Error::fromErrno("kill process", errno);
  return ok();
}

pid_t currentProcessId() { return ::getpid(); }

std::optional<std::string> hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

bool processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

pid_t parentProcessId() { return ::getppid(); }

Result<std::string> executablePath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return Error::file("readlink", "/proc/self/exe", systemError(errno));
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vrel
