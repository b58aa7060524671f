#include "nodehost/main_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crash_facts.h"
#include "base/process.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "nodehost/crash_report.h"

namespace vrel::nodehost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far below the hour a hanging release would hold the exit for, and beyond a program's start
// under Wine on a loaded machine.
constexpr auto kExitWithin = 2min;

struct Crash {
  std::optional<ExitStatus> status;
  std::string errors;  // all it wrote on standard error
};

// Runs the child program, whose main task installs the guard and fails inside, to its end.
Crash crashChild(const fs::path& data, const std::string& failure, const std::string& release = "") {
  std::string program = executablePath().value();
  program.resize(program.find_last_of("/\\") + 1);
  std::vector<std::string> args{pathText(data), failure};
  if (!release.empty()) args.push_back(release);
  auto child = Process::start({.program = program + VREL_GUARD_CHILD, .args = args, .errors = Stdio::kPipe});
  EXPECT_TRUE(child) << child.error().text();
  if (!child) return {};
  Crash crash;
  auto status = child->wait(Deadline::after(systemClock(), kExitWithin));
  if (!status) {
    ADD_FAILURE() << "the child has not ended: " << status.error().text();
    (void)child->kill();
    return crash;
  }
  crash.status = *status;
  char buffer[4096];
  for (auto n = child->errors()->read(buffer); n; n = child->errors()->read(buffer)) crash.errors.append(buffer, *n);
  return crash;
}

class MainGuard : public ::testing::Test {
 protected:
  TempFolder tmp;
  fs::path data = utf8Path(tmp.path()) / "data";
};

TEST_F(MainGuard, ReleasesThenReportsWhereItFailedAndExitsWithThree) {
  const fs::path marker = utf8Path(tmp.path()) / "released";
  const Crash crash = crashChild(data, "out_of_range", pathText(marker));
  ASSERT_TRUE(crash.status);
  EXPECT_EQ(crash.status->code, kCrashExitCode) << crash.status->text() << "\n" << crash.errors;
  EXPECT_EQ(readText(marker), "released");

  const auto reports = entriesIn(data / "crashes");
  ASSERT_EQ(reports.size(), 1u) << crash.errors;
  EXPECT_EQ(crash.errors, crashNotice(pathText(reports[0])));
  const std::string name = pathText(reports[0].filename());
  EXPECT_TRUE(name.starts_with("crash-") && name.ends_with("-node_main.txt")) << name;
  EXPECT_EQ(name.size(), crashFileName(WallTime{}, "node_main").size()) << name;

  const std::string text = readText(reports[0]);
  const std::string head = "Vrel Fernlink engine 0.6.37-preview\r\nComponent: node_main\r\nTime UTC: ";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const size_t runtime = text.find("\r\nRuntime: ", head.size());
  ASSERT_NE(runtime, std::string::npos) << text;
  const size_t recovered = text.find("\r\n", runtime + 2);
  const std::string failure = "\r\nRecovered: boom: index out of range\r\n\r\n";
  ASSERT_EQ(text.compare(recovered, failure.size(), failure), 0) << text;
  // The stack is the failing task's, named as far as the program's symbols go.
  const std::string stack = text.substr(recovered + failure.size());
  EXPECT_NE(stack.find("failInsideMainTask"), std::string::npos) << stack;
  EXPECT_TRUE(stack.ends_with("\r\n")) << stack;
}

TEST_F(MainGuard, AReleaseThatHangsDoesNotHoldTheExit) {
  const Crash crash = crashChild(data, "int", "hang");
  ASSERT_TRUE(crash.status);
  EXPECT_EQ(crash.status->code, kCrashExitCode) << crash.status->text() << "\n" << crash.errors;
  const auto reports = entriesIn(data / "crashes");
  ASSERT_EQ(reports.size(), 1u) << crash.errors;
  EXPECT_EQ(crash.errors, crashNotice(pathText(reports[0])));
  EXPECT_NE(readText(reports[0]).find("\r\nRecovered: exception of type i\r\n"), std::string::npos);
}

TEST_F(MainGuard, AnUnwritableReportStillExitsWithThree) {
  std::ofstream(data) << "a file where the folder should be";
  const Crash crash = crashChild(data, "runtime_error");
  ASSERT_TRUE(crash.status);
  EXPECT_EQ(crash.status->code, kCrashExitCode) << crash.status->text() << "\n" << crash.errors;
  const std::string prefix = crashNotice(kReportFailedPrefix);
  EXPECT_TRUE(crash.errors.starts_with(prefix.substr(0, prefix.size() - 1))) << crash.errors;
  EXPECT_GT(crash.errors.size(), prefix.size()) << "no cause";
  EXPECT_TRUE(crash.errors.ends_with("\n")) << crash.errors;
}

}  // namespace
}  // namespace vrel::nodehost
