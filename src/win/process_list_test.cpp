// The computer's process list (this machine's, or one a test sets) and the system programs a
// test scripts.
#include "win/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/utf16.h"
#include "win/errors.h"
#include "win/system_programs.h"

namespace vrel::win {
namespace {

std::vector<PROCESSENTRY32W> walk(ProcessList& list, Result<void>* end = nullptr) {
  HANDLE snapshot = list.createToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0).value();
  std::vector<PROCESSENTRY32W> entries;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  Result<void> step = list.process32First(snapshot, entry);
  for (; step; step = list.process32Next(snapshot, entry)) entries.push_back(entry);
  if (end != nullptr) *end = step;
  EXPECT_TRUE(list.closeHandle(snapshot));
  return entries;
}

TEST(ProcessList, ThisMachineListsThisProcessUnderItsExeName) {
  SimulatedProcessList list;
  Result<void> end = ok();
  const auto entries = walk(list, &end);
  EXPECT_EQ(errorCode(end.error()), ERROR_NO_MORE_FILES);
  const DWORD self = static_cast<DWORD>(::getpid());
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.th32ProcessID == self; });
  ASSERT_NE(it, entries.end());
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(utf16::toUtf8(it->szExeFile), program + ".exe");
  EXPECT_EQ(it->th32ParentProcessID, static_cast<DWORD>(::getppid()));

  HANDLE process = list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, self).value();
  const ProcessTimes times = list.getProcessTimes(process).value();
  // Started before now and after 2020, in 100-nanosecond units since 1601.
  const uint64_t now = 116'444'736'000'000'000ULL +
                       static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                             std::chrono::nanoseconds(100));
  EXPECT_LE(times.creation, now);
  EXPECT_GT(times.creation, 132'223'104'000'000'000ULL);
  EXPECT_GT(list.getProcessHandleCount(process).value(), 2u);  // its standard streams at least
  PROCESS_MEMORY_COUNTERS_EX counters;
  ASSERT_TRUE(list.getProcessMemoryInfo(process, counters, sizeof counters));
  EXPECT_GT(counters.WorkingSetSize, 0u);
  EXPECT_GT(counters.PrivateUsage, 0u);
  EXPECT_EQ(errorCode(list.getProcessMemoryInfo(process, counters, 72).error()), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(list.closeHandle(process));
  EXPECT_EQ(list.openHandles(), 0u);
}

TEST(ProcessList, ASetListAndItsRefusals) {
  SimulatedProcessList list;
  list.setProcesses(std::vector<SimulatedProcess>{
      {.pid = 40, .exeFile = u"ArchiCAD.exe", .created = 7, .kernel = 3, .user = 4, .handles = 9, .workingSet = 100,
       .privateBytes = 60},
      {.pid = 41, .exeFile = u"GSReport.exe", .accessDenied = true}});
  const auto entries = walk(list);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(utf16::toUtf8(entries[1].szExeFile), "GSReport.exe");

  HANDLE p = list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 40).value();
  EXPECT_EQ(list.getProcessTimes(p).value().kernel, 3u);
  EXPECT_EQ(list.getProcessHandleCount(p).value(), 9u);
  EXPECT_EQ(errorCode(list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 41).error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 42).error()), ERROR_INVALID_PARAMETER);
  // A process handle is no snapshot, and a closed handle is gone.
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  EXPECT_EQ(errorCode(list.process32First(p, entry).error()), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(list.closeHandle(p));
  EXPECT_EQ(errorCode(list.getProcessTimes(p).error()), ERROR_INVALID_HANDLE);

  HANDLE snapshot = list.createToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0).value();
  entry.dwSize = 556;  // the size of the narrow entry
  EXPECT_EQ(errorCode(list.process32First(snapshot, entry).error()), ERROR_BAD_LENGTH);
  entry.dwSize = sizeof entry;
  list.failCall("Process32NextW", ERROR_ACCESS_DENIED);
  ASSERT_TRUE(list.process32First(snapshot, entry));
  EXPECT_EQ(errorCode(list.process32Next(snapshot, entry).error()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(list.closeHandle(snapshot));
  EXPECT_EQ(errorCode(list.createToolhelp32Snapshot(0x8, 0).error()), ERROR_INVALID_PARAMETER);
}

TEST(SystemPrograms, ScriptedAnswersInOrderAndUnscriptedProgramsAreMissing) {
  ScriptedSystemPrograms programs;
  const Context ctx = Context::background();
  const std::vector<std::u16string> args{u"-NoLogo", u"-Command", u"x"};
  programs.script(u"powershell.exe", ScriptedRun{.exitCode = 0, .output = "first"});
  programs.script(u"POWERSHELL.EXE", ScriptedRun{.exitCode = 2});
  programs.script(u"powershell.exe", ScriptedRun{.startError = ERROR_ACCESS_DENIED});

  const std::u16string full = u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\PowerShell.exe";
  EXPECT_EQ(programs.run(ctx, full, args, CREATE_NO_WINDOW).value().output, "first");
  EXPECT_EQ(programs.run(ctx, u"powershell.exe", args, 0).value().exitCode, 2u);
  EXPECT_EQ(errorCode(programs.run(ctx, u"powershell.exe", args, 0).error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(programs.run(ctx, u"powershell.exe", args, 0).error()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errorCode(programs.run(ctx, u"reg.exe", {}, 0).error()), ERROR_FILE_NOT_FOUND);

  const auto runs = programs.runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].program, full);
  EXPECT_EQ(runs[0].arguments, args);
  EXPECT_EQ(runs[0].creationFlags, CREATE_NO_WINDOW);
}

TEST(SystemPrograms, TheEndOfTheContextKillsARunningProgram) {
  ScriptedSystemPrograms programs;
  CancelSource source(Context::background());
  programs.script(u"powershell.exe", ScriptedRun{.output = "never read", .running = [&](const Context& ctx) {
                                                   source.cancel();
                                                   EXPECT_TRUE(ctx.done());
                                                 }});
  auto ran = programs.run(source.context(), u"powershell.exe", {}, 0);
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().is(kCancelled));
}

}  // namespace
}  // namespace vrel::win
