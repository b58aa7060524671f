#include "win/system/system_process_list.h"

#include <cstddef>
#include <bit>

// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <psapi.h>
#include <tlhelp32.h>

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

namespace {

// Both records are copied as they are.
static_assert(sizeof(::PROCESSENTRY32W) == sizeof(PROCESSENTRY32W) &&
              offsetof(::PROCESSENTRY32W, th32DefaultHeapID) == offsetof(PROCESSENTRY32W, th32DefaultHeapID) &&
              offsetof(::PROCESSENTRY32W, th32ParentProcessID) == offsetof(PROCESSENTRY32W, th32ParentProcessID) &&
              offsetof(::PROCESSENTRY32W, szExeFile) == offsetof(PROCESSENTRY32W, szExeFile));
static_assert(sizeof(::PROCESS_MEMORY_COUNTERS_EX) == sizeof(PROCESS_MEMORY_COUNTERS_EX) &&
              offsetof(::PROCESS_MEMORY_COUNTERS_EX, PeakWorkingSetSize) ==
                  offsetof(PROCESS_MEMORY_COUNTERS_EX, PeakWorkingSetSize) &&
              offsetof(::PROCESS_MEMORY_COUNTERS_EX, PrivateUsage) == offsetof(PROCESS_MEMORY_COUNTERS_EX, PrivateUsage));

uint64_t units(const ::FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The system fills the record in place. It answers a wrong size with one code or another
// depending on its version; ours is the one the interface names.
template <typename Call>
Result<void> walk(Call call, HANDLE snapshot, PROCESSENTRY32W& entry) {
  if (entry.dwSize != sizeof entry) return systemError(ERROR_BAD_LENGTH);
  auto record = std::bit_cast<::PROCESSENTRY32W>(entry);
  if (!call(native(snapshot), &record)) return lastError();
  entry = std::bit_cast<PROCESSENTRY32W>(record);
  return {};
}

}  // namespace

Result<HANDLE> SystemProcessList::createToolhelp32Snapshot(DWORD flags, DWORD processId) {
  if (flags != TH32CS_SNAPPROCESS) return systemError(ERROR_INVALID_PARAMETER);
  const ::HANDLE snapshot = ::CreateToolhelp32Snapshot(flags, processId);
  if (snapshot == system::invalidHandle()) return lastError();
  return ours(snapshot);
}

Result<void> SystemProcessList::process32First(HANDLE snapshot, PROCESSENTRY32W& entry) {
  return walk(::Process32FirstW, snapshot, entry);
}

Result<void> SystemProcessList::process32Next(HANDLE snapshot, PROCESSENTRY32W& entry) {
  return walk(::Process32NextW, snapshot, entry);
}

Result<HANDLE> SystemProcessList::openProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId) {
  const ::HANDLE process = ::OpenProcess(desiredAccess, inheritHandle, processId);
  if (process == nullptr) return lastError();
  return ours(process);
}

Result<ProcessTimes> SystemProcessList::getProcessTimes(HANDLE process) {
  ::FILETIME creation{}, exit{}, kernel{}, user{};
  if (!::GetProcessTimes(native(process), &creation, &exit, &kernel, &user)) return lastError();
  return ProcessTimes{units(creation), units(exit), units(kernel), units(user)};
}

Result<DWORD> SystemProcessList::getProcessHandleCount(HANDLE process) {
  ::DWORD count = 0;
  if (!::GetProcessHandleCount(native(process), &count)) return lastError();
  return count;
}

Result<void> SystemProcessList::getProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX& counters, DWORD cb) {
  if (cb != sizeof counters) return systemError(ERROR_INSUFFICIENT_BUFFER);
  ::PROCESS_MEMORY_COUNTERS_EX record{};
  record.cb = sizeof record;
  if (!::GetProcessMemoryInfo(native(process), reinterpret_cast<::PROCESS_MEMORY_COUNTERS*>(&record), sizeof record)) {
    return lastError();
  }
  counters = std::bit_cast<PROCESS_MEMORY_COUNTERS_EX>(record);
  return {};
}

Result<void> SystemProcessList::closeHandle(HANDLE handle) {
  if (!::CloseHandle(native(handle))) return lastError();
  return {};
}

ProcessList& processList() {
  static auto* list = new SystemProcessList();
  return *list;
}

}  // namespace vrel::win
