// What only POSIX children have: signals and sessions.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "base/process.h"
#include "base/testing_process_child.h"

namespace vrel {
namespace {

ProcessOptions shell(std::string script) { return {.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(ProcessPosix, SignalsEndingAChild) {
  struct Case {
    const char* script;
    int signal;
    const char* text;
  };
  const Case cases[] = {
      {"kill -TERM $$", SIGTERM, "signal: terminated"},
      {"kill -KILL $$", SIGKILL, "signal: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto process = Process::start(shell(c.script));
    ASSERT_TRUE(process);
    auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, -1);
    EXPECT_EQ(status->signal, c.signal);
    EXPECT_FALSE(status->success());
    EXPECT_EQ(status->text(), c.text);
  }
}

TEST(ProcessPosix, ChildStartsWithDefaultSignalHandling) {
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

TEST(ProcessPosix, NewSession) {
  const char* leaderTest = "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\"";
  ProcessOptions options = shell(leaderTest);
  options.newSession = true;
  EXPECT_EQ(Process::start(options)->wait()->code, 0);
  EXPECT_EQ(Process::start(shell(leaderTest))->wait()->code, 1);
}

TEST(ProcessPosix, ParentIdIsTheSystems) { EXPECT_EQ(parentProcessId(), ::getppid()); }

}  // namespace
}  // namespace vrel
