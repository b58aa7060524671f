#include "base/environment.h"

#include <stdlib.h>

#include "base/win32.h"

namespace vrel {

std::optional<std::string> environmentVariable(std::string_view name) {
  const std::wstring wideName = win32::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // An empty value gives 0 as an unset one does; only the last error tells them apart.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small a buffer gives the size it needs, its terminating nul included.
    if (length < value.size()) return win32::narrow(std::wstring_view(value.data(), length));
    value.resize(length);
  }
}

// Through the runtime, which changes the system's block too: a later getenv and a started
// process both miss it.
void removeEnvironmentVariable(std::string_view name) { (void)::_wputenv_s(win32::wide(name).c_str(), L""); }

}  // namespace vrel
