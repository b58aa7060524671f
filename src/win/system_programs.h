// The system programs that a program runs hidden and reads (powershell.exe for a query, say).
// On Windows they run for real (win/system/system_program_runner.h). On the simulated build no
// Windows program runs: a test scripts what each run answers, and a run nobody scripted fails
// to start, as a program missing from the system does.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// What a run printed on its standard output, and how it ended.
struct ProgramOutput {
  DWORD exitCode = 0;
  std::string output{};
};

// One run a program made.
struct ProgramRun {
  std::u16string program;
  std::vector<std::u16string> arguments;
  DWORD creationFlags = 0;
};

// What the next run of a program answers.
struct ScriptedRun {
  DWORD exitCode = 0;
  std::string output{};
  uint32_t startError = 0;  // a system error code: the program cannot be started
  // Called while the program runs; a test blocks in it to keep the program running (until
  // the run's context ends, which kills the program).
  std::function<void(const Context&)> running{};
};

class SystemPrograms {
 public:
  virtual ~SystemPrograms() = default;
  // Runs `program` with `arguments` and reads its standard output until it ends. The end of
  // `ctx` kills it: the context's error.
  virtual Result<ProgramOutput> run(const Context& ctx, std::u16string_view program,
                                    std::span<const std::u16string> arguments, DWORD creationFlags) = 0;
};

class ScriptedSystemPrograms final : public SystemPrograms {
 public:
  // `program` is compared without its folder and case: "powershell.exe" answers a run of
  // "C:\Windows\System32\WindowsPowerShell\v1.0\PowerShell.exe". Answers are taken in order.
  void script(std::u16string_view program, ScriptedRun answer);
  // The runs made so far, oldest first.
  std::vector<ProgramRun> runs() const;

  Result<ProgramOutput> run(const Context& ctx, std::u16string_view program, std::span<const std::u16string> arguments,
                            DWORD creationFlags) override;

 private:
  mutable std::mutex mu_;
  std::map<std::u16string, std::deque<ScriptedRun>> scripted_;
  std::vector<ProgramRun> runs_;
};

// This process's system programs: the system's own on Windows, else the scripted ones.
SystemPrograms& systemPrograms();
// The scripted programs of this process. Not on Windows.
ScriptedSystemPrograms& scriptedSystemPrograms();

}  // namespace vrel::win
