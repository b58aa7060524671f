// Magnification.dll for a Wine prefix, which has none: the three functions the node's cursor
// hiding calls, with their real signatures. Wine 8.0 gives no other way to hide the cursor for
// the whole desktop (SetSystemCursor is a stub there, SPI_SETCURSORS unimplemented), so each
// call only succeeds and is recorded: one line "<process id> <thread id> <call>[ <argument>]"
// appended to the file that VREL_TEST_MAGNIFICATION_CALLS names, for the test to read.
// A test fixture: never part of an installation.
#include <windows.h>

#include <cstdio>

namespace {

void record(const char* call, int argument = -1) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(L"VREL_TEST_MAGNIFICATION_CALLS", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  char line[128];
  const int size = argument < 0 ? std::snprintf(line, sizeof line, "%lu %lu %s\n", ::GetCurrentProcessId(),
                                                ::GetCurrentThreadId(), call)
                                : std::snprintf(line, sizeof line, "%lu %lu %s %d\n", ::GetCurrentProcessId(),
                                                ::GetCurrentThreadId(), call, argument);
  // Appended whole by one write, so that the lines of several processes never mix.
  const HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI MagInitialize() {
  record("MagInitialize");
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI MagUninitialize() {
  record("MagUninitialize");
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI MagShowSystemCursor(BOOL showCursor) {
  record("MagShowSystemCursor", showCursor ? 1 : 0);
  return TRUE;
}

}  // extern "C"
