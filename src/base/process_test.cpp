#include "base/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/lines.h"
#include "base/testing_temp_folder.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

ProcessOptions shell(std::string script) {
  ProcessOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  return options;
}

std::string readAll(PipeReader& pipe) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto n = pipe.read(buffer);
    if (!n) {
      EXPECT_TRUE(n.error().is(kEndOfStream)) << n.error().text();
      return all;
    }
    all.append(buffer, *n);
  }
}

// Starts with pipes for output, waits for the end and returns what it wrote.
std::string outputOf(ProcessOptions options) {
  options.output = Stdio::kPipe;
  auto process = Process::start(options);
  EXPECT_TRUE(process) << process.error().text();
  if (!process) return {};
  std::string out = readAll(*process->output());
  auto status = process->wait(Deadline::after(systemClock(), 10s));
  EXPECT_TRUE(status && status->success());
  return out;
}

TEST(Process, PipesCarryLinesBothWays) {
  ProcessOptions options{.program = "/bin/cat", .input = Stdio::kPipe, .output = Stdio::kPipe};
  auto cat = Process::start(options);
  ASSERT_TRUE(cat) << cat.error().text();
  EXPECT_EQ(cat->errors(), nullptr);
  std::string big(200'000, 'x');  // more than a pipe holds, so writer and reader must overlap
  std::jthread writer([&] {
    ASSERT_TRUE(cat->input()->write("ping\n" + big + "\r\nlast"));
    cat->input()->close();
  });
  LineReader lines(*cat->output(), 1 << 20, 4096);
  EXPECT_EQ(*lines.next(), "ping");
  EXPECT_EQ(*lines.next(), big);
  EXPECT_EQ(*lines.next(), "last");
  EXPECT_TRUE(lines.next().error().is(kEndOfStream));
  auto status = cat->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(status->text(), "exit status 0");
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  ProcessOptions options = shell("printf '%s|' \"$@\"");
  options.args.insert(options.args.end(), {"sh", "a b", "$HOME", "", ";", "'q'"});
  EXPECT_EQ(outputOf(options), "a b|$HOME||;|'q'|");
}

TEST(Process, EnvironmentIsInheritedWithAdditions) {
  ::setenv("VREL_TEST_INHERITED", "from-parent", 1);
  ::setenv("VREL_TEST_REPLACED", "old", 1);
  ProcessOptions options = shell("echo \"$VREL_TEST_INHERITED $VREL_TEST_REPLACED $VREL_TEST_ADDED\"; env | grep -c '^VREL_TEST_REPLACED='");
  options.addedEnv = {{"VREL_TEST_ADDED", "a=b c"}, {"VREL_TEST_REPLACED", "new"}};
  EXPECT_EQ(outputOf(options), "from-parent new a=b c\n1\n");
  ::unsetenv("VREL_TEST_INHERITED");
  ::unsetenv("VREL_TEST_REPLACED");
}

TEST(Process, RemovedVariablesAreNotInherited) {
  ::setenv("VREL_TEST_DROPPED", "x", 1);
  ::setenv("VREL_TEST_KEPT", "k", 1);
  ProcessOptions options = shell("env | grep -c '^VREL_TEST_DROPPED=' ; echo \"$VREL_TEST_KEPT\"");
  options.removedEnv = {"VREL_TEST_DROPPED", "VREL_TEST_NEVER_SET"};
  EXPECT_EQ(outputOf(options), "0\nk\n");
  ::unsetenv("VREL_TEST_DROPPED");
  ::unsetenv("VREL_TEST_KEPT");
}

TEST(Process, WorkingFolderAndSeparateErrorStream) {
  std::string folder = std::filesystem::temp_directory_path().string();
  ProcessOptions options = shell("pwd; echo oops >&2");
  options.workingDir = folder;
  options.errors = Stdio::kPipe;
  options.output = Stdio::kPipe;
  auto process = Process::start(options);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(readAll(*process->output()), folder + "\n");
  EXPECT_EQ(readAll(*process->errors()), "oops\n");
  EXPECT_TRUE(process->wait()->success());
}

TEST(Process, ErrorsFollowTheOutputOrGoToAFile) {
  ProcessOptions together = shell("echo one; echo two >&2; echo three");
  together.output = Stdio::kPipe;
  together.errors = Stdio::kOutput;
  auto process = Process::start(together);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(readAll(*process->output()), "one\ntwo\nthree\n");
  EXPECT_TRUE(process->wait()->success());

  TempFolder temp;
  const std::string path = temp.path() + "/out.log";
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ProcessOptions logged = shell("echo out; echo err >&2");
  logged.output = Stdio::kFile;
  logged.errors = Stdio::kFile;
  logged.file = file.get();
  process = Process::start(logged);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_TRUE(process->wait()->success());
  EXPECT_EQ(readFileBounded(path, 100).value_or(""), "out\nerr\n");

  logged.file = -1;
  EXPECT_FALSE(Process::start(logged)) << "a file stream needs its descriptor";
  together.output = Stdio::kOutput;
  EXPECT_FALSE(Process::start(together));
}

TEST(Process, NullInputEndsAtOnce) {
  auto cat = Process::start({.program = "/bin/cat"});
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->input(), nullptr);
  EXPECT_EQ(cat->output(), nullptr);
  auto status = cat->wait(Deadline::after(systemClock(), 10s));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->success());
}

TEST(Process, ExitStatuses) {
  struct Case {
    const char* script;
    int code;
    int signal;
    const char* text;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "exit status 0"},
      {"exit 3", 3, 0, "exit status 3"},
      {"kill -TERM $$", -1, SIGTERM, "signal: terminated"},
      {"kill -KILL $$", -1, SIGKILL, "signal: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto process = Process::start(shell(c.script));
    ASSERT_TRUE(process);
    auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, c.code);
    EXPECT_EQ(status->signal, c.signal);
    EXPECT_EQ(status->text(), c.text);
    // A second wait sees the same end.
    EXPECT_EQ(process->wait()->text(), c.text);
  }
}

TEST(Process, TimedWaitThenKill) {
  auto sleeper = Process::start(shell("sleep 30"));
  ASSERT_TRUE(sleeper);
  auto started = std::chrono::steady_clock::now();
  auto early = sleeper->wait(Deadline::after(systemClock(), 100ms));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().is(kTimedOut));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

  std::jthread waiter([&] {
    auto status = sleeper->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
  });
  ASSERT_TRUE(sleeper->kill());
  waiter.join();
  EXPECT_TRUE(sleeper->kill()) << "killing a finished process succeeds";
}

TEST(Process, WaitEndsWithTheContext) {
  auto sleeper = Process::start(shell("sleep 30"));
  ASSERT_TRUE(sleeper);
  CancelSource source(Context::background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    source.cancel();
  });
  auto cancelled = sleeper->wait(source.context());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(kCancelled));
  EXPECT_TRUE(sleeper->kill());
  EXPECT_EQ(sleeper->wait()->signal, SIGKILL);
}

TEST(Process, CloseWakesABlockedReadAndWrite) {
  ProcessOptions options = shell("sleep 30");
  options.input = Stdio::kPipe;
  options.output = Stdio::kPipe;
  auto sleeper = Process::start(options);
  ASSERT_TRUE(sleeper);
  std::jthread writer([&] {
    // Never read: more than a pipe holds, however large the system lets it grow.
    auto written = sleeper->input()->write(std::string(16 << 20, 'x'));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(kClosed)) << written.error().text();
  });
  std::jthread reader([&] {
    char buffer[16];
    auto got = sleeper->output()->read(buffer);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(kClosed)) << got.error().text();
  });
  std::this_thread::sleep_for(100ms);
  sleeper->input()->close();
  sleeper->output()->close();
  writer.join();
  reader.join();
  char buffer[16];
  EXPECT_TRUE(sleeper->output()->read(buffer).error().is(kClosed));
}

TEST(Process, WritingToAGoneReaderIsAnErrorNotASignal) {
  ProcessOptions options = shell("exit 0");
  options.input = Stdio::kPipe;
  auto quick = Process::start(options);
  ASSERT_TRUE(quick);
  ASSERT_TRUE(quick->wait());
  auto written = quick->input()->write("too late\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().sysErrno(), EPIPE);
}

TEST(Process, ChildStartsWithDefaultSignalHandling) {
  sigset_t term, previousMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &previousMask);
  auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
  std::string out = outputOf({.program = "/bin/grep", .args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}});
  ::signal(SIGPIPE, previousPipe);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
  EXPECT_EQ(blocked, 0u);
  // The C library keeps its own two real-time signals (32 and 33) ignored; nothing else may be.
  EXPECT_EQ(ignored & ((1ull << 31) - 1), 0u) << out;
}

TEST(Process, NewSession) {
  const char* leaderTest = "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\"";
  ProcessOptions options = shell(leaderTest);
  options.newSession = true;
  EXPECT_EQ(Process::start(options)->wait()->code, 0);
  EXPECT_EQ(Process::start(shell(leaderTest))->wait()->code, 1);
}

TEST(Process, DestructionKillsAHeldChildButNotAReleasedOne) {
  pid_t held;
  {
    auto process = Process::start(shell("sleep 30"));
    ASSERT_TRUE(process);
    held = process->pid();
  }
  EXPECT_NE(::kill(held, 0), 0) << "killed and reaped";

  pid_t released;
  {
    auto process = Process::start(shell("sleep 30"));
    ASSERT_TRUE(process);
    released = process->pid();
    process->release();
  }
  EXPECT_EQ(::kill(released, 0), 0) << "still running";
  auto watch = ProcessWatch::open(released);
  ASSERT_TRUE(watch);
  ::kill(released, SIGKILL);
  EXPECT_TRUE(watch->wait(Context::background()));
  ::waitpid(released, nullptr, 0);
}

TEST(Process, StartFailures) {
  struct Case {
    const char* name;
    ProcessOptions options;
    const char* cleaned;
  };
  const Case cases[] = {
      {"missing program", {.program = "/nonexistent/vrel-agent"}, "start: No such file or directory"},
      {"no program", {}, "start process: no program given"},
      {"name with equals", {.program = "/bin/true", .addedEnv = {{"A=B", "x"}}}, "start process: invalid environment variable name \"A=B\""},
      {"empty name", {.program = "/bin/true", .addedEnv = {{"", "x"}}}, "start process: invalid environment variable name \"\""},
      {"NUL in argument", {.program = "/bin/true", .args = {std::string("a\0b", 3)}}, "start process: argument or environment value holds a NUL byte"},
      {"missing working folder", {.program = "/bin/true", .workingDir = "/nonexistent/folder"}, "start: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = Process::start(c.options);
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().cleaned(), c.cleaned);
  }
  EXPECT_TRUE(Process::start({.program = "/nonexistent/vrel-agent"}).error().is(kNotExist));
}

TEST(ProcessWatch, SeesTheEndOfAnotherProcess) {
  auto child = Process::start(shell("sleep 30"));
  ASSERT_TRUE(child);
  auto watch = ProcessWatch::open(child->pid());
  ASSERT_TRUE(watch) << watch.error().text();
  std::jthread killer([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(child->kill());
  });
  EXPECT_TRUE(watch->wait(Context::background()));
  // The end stays visible to later waits.
  EXPECT_TRUE(watch->wait(Context::background()));
}

TEST(ProcessWatch, ContextEndsTheWatch) {
  auto child = Process::start(shell("sleep 30"));
  ASSERT_TRUE(child);
  auto watch = ProcessWatch::open(child->pid());
  ASSERT_TRUE(watch);
  ManualClock clock;
  CancelSource source(Context::background(clock), Deadline::after(clock, 1s));
  std::jthread advancer([&] {
    std::this_thread::sleep_for(50ms);
    clock.advance(2s);
  });
  auto ended = watch->wait(source.context());
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().is(kDeadlineExceeded));
}

TEST(ProcessWatch, KillsTheProcessItHolds) {
  auto child = Process::start(shell("sleep 30"));
  ASSERT_TRUE(child);
  auto watch = ProcessWatch::open(child->pid());
  ASSERT_TRUE(watch);
  ASSERT_TRUE(watch->kill());
  EXPECT_TRUE(watch->wait(Context::background()));
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  // Once it has ended (reaped or not), killing again is no failure.
  EXPECT_TRUE(watch->kill());
}

TEST(ProcessWatch, RefusesAProcessThatIsGone) {
  auto child = Process::start(shell("exit 0"));
  ASSERT_TRUE(child);
  pid_t gone = child->pid();
  ASSERT_TRUE(child->wait());
  auto watch = ProcessWatch::open(gone);
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().sysErrno(), ESRCH);
  EXPECT_NE(watch.error().text().find(std::to_string(gone)), std::string::npos);
}

TEST(ProcessIdentity, ParentAndProgram) {
  EXPECT_EQ(parentProcessId(), ::getppid());
  EXPECT_EQ(currentProcessId(), ::getpid());
  auto path = executablePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).filename(), "base_test");
}

}  // namespace
}  // namespace vrel
