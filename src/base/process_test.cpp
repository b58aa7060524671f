#include "base/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/lines.h"
#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/testing_process_child.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

// How the end of a killed child reads.
#ifdef _WIN32
constexpr const char* kKilled = "exit status 1";
#else
constexpr const char* kKilled = "signal: killed";
#endif

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    all.push_back(text.substr(start, end - start));
  }
  return all;
}

// Windows lets a process, a file or a pipe end go once every holder has let it go, which may
// be just after a child's end.
template <typename Done>
bool soon(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

bool removeFolder(const std::string& folder) {
  return soon([&] {
    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    return !failed;
  });
}

size_t countNamed(const std::vector<std::string>& env, const std::string& name) {
  return std::ranges::count_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
}

TEST(Process, PipesCarryLinesBothWays) {
  ProcessOptions options = child("cat");
  options.input = Stdio::kPipe;
  options.output = Stdio::kPipe;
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

TEST(Process, PipesArePrivateToTheirChild) {
  // A second child started while the first's input is open must not hold that input: the first
  // would then never see its end.
  ProcessOptions options = child("cat");
  options.input = Stdio::kPipe;
  auto cat = Process::start(options);
  ASSERT_TRUE(cat);
  ProcessOptions sleeping = child("sleep");
  sleeping.input = Stdio::kPipe;
  sleeping.output = Stdio::kPipe;
  auto sleeper = Process::start(sleeping);
  ASSERT_TRUE(sleeper);
  cat->input()->close();
  auto status = cat->wait(Deadline::after(systemClock(), 30s));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->success());
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  const std::vector<std::string> args = {"a b", "$HOME", "", ";", "'q'", R"(say "hi")", R"(a\"b)", R"(C:\dir with space\)",
                                         R"(\\server\share)", "tab\there", "%PATH%", "été 日本"};
  std::string expected;
  for (const std::string& arg : args) expected += arg + "|";
  EXPECT_EQ(outputOf(child("args", args)), expected);
}

TEST(Process, EnvironmentIsInheritedWithAdditions) {
  ScopedEnv inheritedVar("VREL_TEST_INHERITED", "from-parent");
  ScopedEnv replacedVar("VREL_TEST_REPLACED", "old");
  ProcessOptions options = child("env");
  options.addedEnv = {{"VREL_TEST_ADDED", "a=b c"}, {"VREL_TEST_REPLACED", "new"}};
  const auto env = lines(outputOf(options));
  EXPECT_EQ(countNamed(env, "VREL_TEST_INHERITED"), 1u);
  EXPECT_EQ(countNamed(env, "VREL_TEST_REPLACED"), 1u);
  for (const char* entry : {"VREL_TEST_INHERITED=from-parent", "VREL_TEST_REPLACED=new", "VREL_TEST_ADDED=a=b c"}) {
    EXPECT_NE(std::ranges::find(env, entry), env.end()) << entry;
  }
}

TEST(Process, RemovedVariablesAreNotInherited) {
  ScopedEnv dropped("VREL_TEST_DROPPED", "x");
  ScopedEnv kept("VREL_TEST_KEPT", "k");
  ProcessOptions options = child("env");
  options.removedEnv = {"VREL_TEST_DROPPED", "VREL_TEST_NEVER_SET"};
  const auto env = lines(outputOf(options));
  EXPECT_EQ(countNamed(env, "VREL_TEST_DROPPED"), 0u);
  EXPECT_NE(std::ranges::find(env, "VREL_TEST_KEPT=k"), env.end());
}

TEST(Process, WorkingFolderAndSeparateErrorStream) {
  const std::string folder = makeTemporaryFolder("vrel-process-").value();
  ProcessOptions options = child("say", {"out:here", "err:oops"});
  options.workingDir = folder;
  options.errors = Stdio::kPipe;
  options.output = Stdio::kPipe;
  auto process = Process::start(options);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(readAll(*process->output()), "here\n");
  EXPECT_EQ(readAll(*process->errors()), "oops\n");
  EXPECT_TRUE(process->wait()->success());

  EXPECT_TRUE(std::filesystem::equivalent(outputOf([&] {
                                            ProcessOptions pwd = child("pwd");
                                            pwd.workingDir = folder;
                                            return pwd;
                                          }()),
                                          folder));
  EXPECT_TRUE(removeFolder(folder));
}

TEST(Process, ErrorsFollowTheOutputOrGoToAFile) {
  ProcessOptions together = child("say", {"out:one", "err:two", "out:three"});
  together.output = Stdio::kPipe;
  together.errors = Stdio::kOutput;
  auto process = Process::start(together);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(readAll(*process->output()), "one\ntwo\nthree\n");
  EXPECT_TRUE(process->wait()->success());

  const std::string folder = makeTemporaryFolder("vrel-process-").value();
  const std::string path = folder + "/out.log";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ProcessOptions logged = child("say", {"out:out", "err:err"});
  logged.output = Stdio::kFile;
  logged.errors = Stdio::kFile;
  logged.file = fileno(file);
  process = Process::start(logged);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_TRUE(process->wait()->success());
  std::fclose(file);
  EXPECT_EQ(readText(path), "out\nerr\n");
  EXPECT_TRUE(removeFolder(folder));

  logged.file = -1;
  EXPECT_FALSE(Process::start(logged)) << "a file stream needs its descriptor";
  together.output = Stdio::kOutput;
  EXPECT_FALSE(Process::start(together));
}

TEST(Process, NullInputEndsAtOnce) {
  auto cat = Process::start(child("cat"));
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->input(), nullptr);
  EXPECT_EQ(cat->output(), nullptr);
  auto status = cat->wait(Deadline::after(systemClock(), 30s));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->success());
}

TEST(Process, ExitCodes) {
  for (int code : {0, 3, 255}) {
    SCOPED_TRACE(code);
    auto process = Process::start(child("exit", {std::to_string(code)}));
    ASSERT_TRUE(process);
    auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, code);
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->success(), code == 0);
    EXPECT_EQ(status->text(), "exit status " + std::to_string(code));
    // A second wait sees the same end.
    EXPECT_EQ(process->wait()->code, code);
  }
}

TEST(Process, TimedWaitThenKill) {
  auto sleeper = Process::start(child("sleep"));
  ASSERT_TRUE(sleeper);
  auto started = std::chrono::steady_clock::now();
  auto early = sleeper->wait(Deadline::after(systemClock(), 100ms));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().is(kTimedOut));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

  std::jthread waiter([&] {
    auto status = sleeper->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), kKilled);
  });
  ASSERT_TRUE(sleeper->kill());
  waiter.join();
  EXPECT_TRUE(sleeper->kill()) << "killing a finished process succeeds";
}

TEST(Process, WaitEndsWithTheContext) {
  auto sleeper = Process::start(child("sleep"));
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
  EXPECT_EQ(sleeper->wait()->text(), kKilled);
}

TEST(Process, CloseWakesABlockedReadAndWrite) {
  ProcessOptions options = child("sleep");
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
  ProcessOptions options = child("exit");
  options.input = Stdio::kPipe;
  auto quick = Process::start(options);
  ASSERT_TRUE(quick);
  ASSERT_TRUE(quick->wait());
  Result<void> written;
  EXPECT_TRUE(soon([&] { return !(written = quick->input()->write("too late\n")); }));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().sysErrno(), EPIPE);
}

TEST(Process, DestructionKillsAHeldChildButNotAReleasedOne) {
  pid_t held;
  {
    auto process = Process::start(child("sleep"));
    ASSERT_TRUE(process);
    held = process->pid();
  }
  EXPECT_TRUE(soon([&] { return !ProcessWatch::open(held); })) << "killed and reaped";

  pid_t released;
  {
    auto process = Process::start(child("sleep"));
    ASSERT_TRUE(process);
    released = process->pid();
    process->release();
  }
  auto watch = ProcessWatch::open(released);
  ASSERT_TRUE(watch) << "still running";
  CancelSource briefly(Context::background(), Deadline::after(systemClock(), 100ms));
  EXPECT_FALSE(watch->wait(briefly.context()));
  ASSERT_TRUE(watch->kill());
  EXPECT_TRUE(watch->wait(Context::background()));
}

TEST(Process, StartFailures) {
  struct Case {
    const char* name;
    ProcessOptions options;
    const char* cleaned;
  };
  const std::string program = processChildPath();
  const Case cases[] = {
      {"missing program", {.program = "/nonexistent/vrel-agent"}, "start: No such file or directory"},
      {"no program", {}, "start process: no program given"},
      {"name with equals", {.program = program, .addedEnv = {{"A=B", "x"}}}, "start process: invalid environment variable name \"A=B\""},
      {"empty name", {.program = program, .addedEnv = {{"", "x"}}}, "start process: invalid environment variable name \"\""},
      {"NUL in argument", {.program = program, .args = {std::string("a\0b", 3)}}, "start process: argument or environment value holds a NUL byte"},
      {"NUL in value", {.program = program, .addedEnv = {{"A", std::string("a\0b", 3)}}}, "start process: argument or environment value holds a NUL byte"},
      {"missing working folder", {.program = program, .workingDir = "/nonexistent/folder"}, "start: No such file or directory"},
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
  auto sleeper = Process::start(child("sleep"));
  ASSERT_TRUE(sleeper);
  auto watch = ProcessWatch::open(sleeper->pid());
  ASSERT_TRUE(watch) << watch.error().text();
  std::jthread killer([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(sleeper->kill());
  });
  EXPECT_TRUE(watch->wait(Context::background()));
  // The end stays visible to later waits.
  EXPECT_TRUE(watch->wait(Context::background()));
}

TEST(ProcessWatch, ContextEndsTheWatch) {
  auto sleeper = Process::start(child("sleep"));
  ASSERT_TRUE(sleeper);
  auto watch = ProcessWatch::open(sleeper->pid());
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
  auto sleeper = Process::start(child("sleep"));
  ASSERT_TRUE(sleeper);
  auto watch = ProcessWatch::open(sleeper->pid());
  ASSERT_TRUE(watch);
  ASSERT_TRUE(watch->kill());
  EXPECT_TRUE(watch->wait(Context::background()));
  auto status = sleeper->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), kKilled);
  // Once it has ended (reaped or not), killing again is no failure.
  EXPECT_TRUE(watch->kill());
}

TEST(ProcessWatch, RefusesAProcessThatIsGone) {
  if (underWine()) GTEST_SKIP() << "Wine keeps a process that ended by itself open after its last handle has gone";
  pid_t gone;
  {
    auto quick = Process::start(child("exit"));
    ASSERT_TRUE(quick);
    gone = quick->pid();
    ASSERT_TRUE(quick->wait());
  }
  Result<ProcessWatch> watch = Error("not opened");
  EXPECT_TRUE(soon([&] { return !(watch = ProcessWatch::open(gone)); }));
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().sysErrno(), ESRCH);
  EXPECT_NE(watch.error().text().find(std::to_string(gone)), std::string::npos);
}

TEST(ProcessIdentity, ARunningProcessExistsAndAnEndedOneNot) {
  EXPECT_TRUE(processExists(currentProcessId()));
  EXPECT_FALSE(processExists(0));
  EXPECT_FALSE(processExists(-1));
  pid_t gone;
  {
    auto quick = Process::start(child("exit"));
    ASSERT_TRUE(quick);
    gone = quick->pid();
    ASSERT_TRUE(quick->wait());
  }
  EXPECT_TRUE(soon([&] { return !processExists(gone); }));
}

TEST(ProcessIdentity, HostName) {
  const auto name = hostName();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
}

TEST(ProcessIdentity, ChildSeesItsIdItsParentAndItsProgram) {
  ProcessOptions options = child("ids");
  options.output = Stdio::kPipe;
  auto process = Process::start(options);
  ASSERT_TRUE(process);
  const std::string out = readAll(*process->output());
  ASSERT_TRUE(process->wait());
  EXPECT_EQ(out, std::to_string(process->pid()) + " " + std::to_string(currentProcessId()) + " " + processChildPath());
}

TEST(ProcessIdentity, ParentIdChangesWhenTheParentEnds) {
  // The child starts a grandchild and ends; the grandchild reports its recorded parent then.
  const std::string folder = makeTemporaryFolder("vrel-process-").value();
  const std::string report = folder + "/parent";
  auto parent = Process::start(child("orphan", {report}));
  ASSERT_TRUE(parent);
  const pid_t parentId = parent->pid();
  ASSERT_TRUE(parent->wait()->success());
  for (int i = 0; i < 3000 && !std::filesystem::exists(report); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(report));
  EXPECT_NE(readText(report), std::to_string(parentId));
  EXPECT_TRUE(removeFolder(folder));
}

}  // namespace
}  // namespace vrel
