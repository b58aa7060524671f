#include "base/win32.h"
#include "win/system_version.h"

namespace vrel::win {

// RtlGetVersion tells the true version, where GetVersionEx tells what the program's manifest
// asks for; ntdll does not export it to the import libraries, so it is looked up.
Result<SystemVersion> rtlGetVersion() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto call = ntdll == nullptr ? nullptr
                                     : reinterpret_cast<RtlGetVersionFunction>(
                                           reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (call == nullptr) return wrap(win32::systemErrorOf(::GetLastError()), "RtlGetVersion");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (const LONG status = call(&info); status != 0) {
    return Error("RtlGetVersion: status " + std::to_string(status));
  }
  return SystemVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace vrel::win
