#include "updateclient/process_wait.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/testing_temp_folder.h"

namespace vrel::updateclient {
namespace {

Process sleeper() {
  auto child = Process::start({.program = "/bin/sleep", .args = {"30"}});
  if (!child) throw std::runtime_error(child.error().text());
  return std::move(*child);
}

bool running(pid_t pid) {
  // A zombie still answers kill(0); its state in /proc tells it apart.
  auto stat = readFileBounded("/proc/" + std::to_string(pid) + "/stat", 4096);
  return stat && stat->find(") Z ") == std::string::npos;
}

TEST(WaitForProcessExit, EndedProcessesCountAtOnce) {
  EXPECT_EQ(waitForProcessExit(0, 1s, 10ms, systemClock()).error().text(), kErrInvalidPid);
  EXPECT_EQ(waitForProcessExit(-5, 1s, 10ms, systemClock()).error().text(), kErrInvalidPid);

  auto gone = Process::start({.program = "/bin/true"});
  ASSERT_TRUE(gone);
  const pid_t goneId = gone->pid();
  ASSERT_TRUE(gone->wait());
  EXPECT_TRUE(waitForProcessExit(goneId, 20s, 10ms, systemClock()));

  // Exited but not reaped: still in the table, yet ended.
  auto zombie = Process::start({.program = "/bin/true"});
  ASSERT_TRUE(zombie);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, zombie->pid(), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(waitForProcessExit(zombie->pid(), 20s, 10ms, systemClock()));

  EXPECT_TRUE(waitForProcessExit(std::int64_t{1} << 40, 20s, 10ms, systemClock())) << "no process has that id";
}

TEST(WaitForProcessExit, WaitsForALaterEnd) {
  auto child = Process::start({.program = "/bin/sh", .args = {"-c", "sleep 0.2"}});
  ASSERT_TRUE(child);
  EXPECT_TRUE(waitForProcessExit(child->pid(), 20s, 10ms, systemClock()));
}

TEST(WaitForProcessExit, AProcessThatStaysFailsAtTheLimit) {
  Process child = sleeper();
  auto waited = waitForProcessExit(child.pid(), 200ms, 10ms, systemClock());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text(), kErrProcessTimeout);
  EXPECT_TRUE(running(child.pid()));
}

class TerminateRecordedChild : public ::testing::Test {
 protected:
  void record(const std::string& text) { ASSERT_TRUE(replaceFile(path, text)); }
  TempFolder temp;
  std::string path = temp.path() + "/child.json";
};

TEST_F(TerminateRecordedChild, StopsTheRecordedTargetVersionOnly) {
  Process child = sleeper();
  const std::string pid = std::to_string(child.pid());
  const std::string others[] = {
      "{\"pid\":" + pid + ",\"version\":\"1.0.0\"}\n",      // the old version
      "{\"pid\":" + pid + ",\"version\":\"2.0.0 \"}\n",     // not exactly the target
      "{\"pid\":" + pid + "}\n",                            // no version
      "{\"pid\":\"" + pid + "\",\"version\":\"2.0.0\"}\n",  // pid of the wrong type
      "{\"pid\":" + pid + ",\"version\":\"2.0.0\"",         // cut short
      "{\"pid\":0,\"version\":\"2.0.0\"}\n",
  };
  for (const std::string& text : others) {
    SCOPED_TRACE(text);
    record(text);
    terminateRecordedChild(path, "2.0.0", 2s, systemClock());
    EXPECT_TRUE(running(child.pid()));
  }
  ::unlink(path.c_str());
  terminateRecordedChild(path, "2.0.0", 2s, systemClock());
  EXPECT_TRUE(running(child.pid()));

  record("{\"pid\":" + pid + ",\"version\":\"2.0.0\",\"other\":true}\n");
  terminateRecordedChild(path, "2.0.0", 2s, systemClock());
  EXPECT_FALSE(running(child.pid())) << "ended before the call returned";
  EXPECT_EQ(child.wait()->signal, SIGKILL);
}

}  // namespace
}  // namespace vrel::updateclient
