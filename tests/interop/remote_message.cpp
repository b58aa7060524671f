#include "remote_message.h"

#include "base/win32.h"

namespace vrel::interop {
namespace {

Error failed(const char* call) { return wrap(win32::systemErrorOf(::GetLastError()), call); }

}  // namespace

Result<intptr_t> sendWithRecord(uintptr_t window, unsigned message, uintptr_t wParam, std::span<const std::byte> record) {
  const HWND hwnd = reinterpret_cast<HWND>(window);
  DWORD processId = 0;
  if (::GetWindowThreadProcessId(hwnd, &processId) == 0) return failed("GetWindowThreadProcessId");
  win32::UniqueHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId));
  if (process.get() == nullptr) return failed("OpenProcess");
  void* there = ::VirtualAllocEx(process.get(), nullptr, record.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (there == nullptr) return failed("VirtualAllocEx");
  Result<intptr_t> answer = 0;
  if (::WriteProcessMemory(process.get(), there, record.data(), record.size(), nullptr)) {
    answer = ::SendMessageW(hwnd, message, wParam, reinterpret_cast<LPARAM>(there));
  } else {
    answer = failed("WriteProcessMemory");
  }
  ::VirtualFreeEx(process.get(), there, 0, MEM_RELEASE);
  return answer;
}

}  // namespace vrel::interop
