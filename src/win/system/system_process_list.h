// The system's process list (tool-help snapshots, process handles and psapi), for the Windows
// build.
#pragma once

#include "win/process_list.h"

namespace vrel::win {

class SystemProcessList final : public ProcessList {
 public:
  Result<HANDLE> createToolhelp32Snapshot(DWORD flags, DWORD processId) override;
  Result<void> process32First(HANDLE snapshot, PROCESSENTRY32W& entry) override;
  Result<void> process32Next(HANDLE snapshot, PROCESSENTRY32W& entry) override;
  Result<HANDLE> openProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId) override;
  Result<ProcessTimes> getProcessTimes(HANDLE process) override;
  Result<DWORD> getProcessHandleCount(HANDLE process) override;
  Result<void> getProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX& counters, DWORD cb) override;
  Result<void> closeHandle(HANDLE handle) override;
};

}  // namespace vrel::win
