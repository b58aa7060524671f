// The computer's processes as a program reads them: the tool-help snapshot
// (CreateToolhelp32Snapshot, Process32FirstW, Process32NextW) and what a process handle tells
// (OpenProcess, GetProcessTimes, GetProcessHandleCount, GetProcessMemoryInfo, CloseHandle).
//
// By default the list is this machine's (/proc), its image names ending in ".exe" as Windows
// names them ("vrel-sync-node" is listed "vrel-sync-node.exe"); a test sets a list of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/constants.h"
#include "win/types.h"

namespace vrel::win {

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x2;

// PROCESSENTRY32W in its 568-byte layout; dwSize must be set to it before the first call.
struct PROCESSENTRY32W {
  DWORD dwSize = 0;
  DWORD cntUsage = 0;
  DWORD th32ProcessID = 0;
  ULONG_PTR th32DefaultHeapID = 0;
  DWORD th32ModuleID = 0;
  DWORD cntThreads = 0;
  DWORD th32ParentProcessID = 0;
  int32_t pcPriClassBase = 0;
  DWORD dwFlags = 0;
  char16_t szExeFile[260] = {};  // the image's file name, without its folder
};
static_assert(sizeof(PROCESSENTRY32W) == 568 && offsetof(PROCESSENTRY32W, szExeFile) == 44);

// A FILETIME as one number: 100-nanosecond units (since 1601 for a moment in time).
struct ProcessTimes {
  uint64_t creation = 0;
  uint64_t exit = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// PROCESS_MEMORY_COUNTERS_EX in its 80-byte layout.
struct PROCESS_MEMORY_COUNTERS_EX {
  DWORD cb = 0;
  DWORD PageFaultCount = 0;
  uint64_t PeakWorkingSetSize = 0;
  uint64_t WorkingSetSize = 0;
  uint64_t QuotaPeakPagedPoolUsage = 0;
  uint64_t QuotaPagedPoolUsage = 0;
  uint64_t QuotaPeakNonPagedPoolUsage = 0;
  uint64_t QuotaNonPagedPoolUsage = 0;
  uint64_t PagefileUsage = 0;
  uint64_t PeakPagefileUsage = 0;
  uint64_t PrivateUsage = 0;
};
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);

class ProcessList {
 public:
  virtual ~ProcessList() = default;

  // TH32CS_SNAPPROCESS only (else ERROR_INVALID_PARAMETER): the processes running now.
  virtual Result<HANDLE> createToolhelp32Snapshot(DWORD flags, DWORD processId) = 0;
  // The first and next entries; ERROR_NO_MORE_FILES past the last, ERROR_BAD_LENGTH when
  // dwSize is not 568.
  virtual Result<void> process32First(HANDLE snapshot, PROCESSENTRY32W& entry) = 0;
  virtual Result<void> process32Next(HANDLE snapshot, PROCESSENTRY32W& entry) = 0;
  // ERROR_INVALID_PARAMETER for a process that does not run, ERROR_ACCESS_DENIED for one the
  // caller may not query (another user's). The handle keeps what it tells from the moment of
  // opening, as a handle keeps an ended process's facts.
  virtual Result<HANDLE> openProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId) = 0;
  virtual Result<ProcessTimes> getProcessTimes(HANDLE process) = 0;
  virtual Result<DWORD> getProcessHandleCount(HANDLE process) = 0;
  // `cb` is the size of the counters asked for: 80 for the extended ones, else
  // ERROR_INSUFFICIENT_BUFFER.
  virtual Result<void> getProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX& counters, DWORD cb) = 0;
  // A snapshot or a process handle.
  virtual Result<void> closeHandle(HANDLE handle) = 0;
};

// One process of a list that a test sets.
struct SimulatedProcess {
  DWORD pid = 0;
  std::u16string exeFile;  // "ArchiCAD.exe"
  DWORD parent = 0;
  uint64_t created = 0;  // FILETIME
  uint64_t kernel = 0;   // 100-nanosecond units
  uint64_t user = 0;
  DWORD handles = 0;
  uint64_t workingSet = 0;
  uint64_t privateBytes = 0;
  bool accessDenied = false;  // another user's: OpenProcess refuses it
};

// The list, with failure injection as on the desktop (call names "CreateToolhelp32Snapshot",
// "Process32FirstW", "Process32NextW", "OpenProcess", "GetProcessTimes",
// "GetProcessHandleCount", "GetProcessMemoryInfo", "CloseHandle").
class SimulatedProcessList final : public ProcessList {
 public:
  SimulatedProcessList();
  ~SimulatedProcessList() override;

  // From now on the computer runs these processes, in this order; nullopt: this machine's.
  void setProcesses(std::optional<std::vector<SimulatedProcess>> processes);
  void failCall(std::string_view call, uint32_t code, int times = 1);
  // Snapshots and process handles still open.
  size_t openHandles() const;

  Result<HANDLE> createToolhelp32Snapshot(DWORD flags, DWORD processId) override;
  Result<void> process32First(HANDLE snapshot, PROCESSENTRY32W& entry) override;
  Result<void> process32Next(HANDLE snapshot, PROCESSENTRY32W& entry) override;
  Result<HANDLE> openProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId) override;
  Result<ProcessTimes> getProcessTimes(HANDLE process) override;
  Result<DWORD> getProcessHandleCount(HANDLE process) override;
  Result<void> getProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX& counters, DWORD cb) override;
  Result<void> closeHandle(HANDLE handle) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// This machine's processes, read from /proc: the processes running now, in the order of
// their ids. A process whose facts cannot be read (it ended meanwhile) is left out;
// `accessDenied` marks another user's (unless this process runs as root).
std::vector<SimulatedProcess> machineProcesses();

// This process's list: the system's on Windows, else the simulated one.
ProcessList& processList();
// The simulated list of this process. Not on Windows.
SimulatedProcessList& simulatedProcessList();

}  // namespace vrel::win
