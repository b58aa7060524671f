// The system's registry, process list and program runs, as the interface and its diagnostics
// use them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/errors.h"
#include "win/process_list.h"
#include "win/registry.h"
#include "win/system_programs.h"
// After the win/ headers.
#include "win/system/system_test_support.h"

namespace vrel::win {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kTestKey[] = u"Software\\Vrel Fernlink Test\\System registry";
constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::vector<std::byte> bytesOf(std::u16string_view text) {
  // With its terminating NUL, as REG_SZ values are written.
  std::vector<std::byte> out((text.size() + 1) * sizeof(char16_t));
  std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
  return out;
}

TEST(SystemRegistry, AValueWrittenReadFlushedAndDeletedUnderTheUser) {
  Registry& registry = processRegistry();
  const HKEY key = registry.regCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ | KEY_WRITE).value();
  const std::vector<std::byte> text = bytesOf(u"texte é"), number = {std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}};
  ASSERT_TRUE(registry.regSetValueEx(key, u"Texte", REG_SZ, text));
  ASSERT_TRUE(registry.regSetValueEx(key, u"Nombre", REG_DWORD, number));
  ASSERT_TRUE(registry.regSetValueEx(key, u"", REG_BINARY, {}));
  EXPECT_TRUE(registry.regFlushKey(key));

  // Another handle on the same key, names in another case.
  const HKEY reader = registry.regOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ).value();
  EXPECT_EQ(registry.regQueryValueEx(reader, u"TEXTE").value(), (RegistryValue{REG_SZ, text}));
  EXPECT_EQ(registry.regQueryValueEx(reader, u"nombre").value(), (RegistryValue{REG_DWORD, number}));
  EXPECT_EQ(registry.regQueryValueEx(reader, u"").value(), (RegistryValue{REG_BINARY, {}}));
  // A read-only handle changes nothing.
  EXPECT_EQ(errorCode(registry.regSetValueEx(reader, u"Texte", REG_SZ, text).error()), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(registry.regDeleteValue(key, u"Texte"));
  EXPECT_EQ(errorCode(registry.regQueryValueEx(reader, u"Texte").error()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errorCode(registry.regDeleteValue(key, u"Texte").error()), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(registry.regCloseKey(reader));
  EXPECT_TRUE(registry.regCloseKey(key));
  EXPECT_EQ(errorCode(registry.regCloseKey(key).error()), ERROR_INVALID_HANDLE);
  // The roots close silently, as the system's do.
  EXPECT_TRUE(registry.regCloseKey(HKEY_CURRENT_USER));

  EXPECT_EQ(errorCode(registry.regOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Vrel Fernlink Test\\Absent", 0, KEY_READ)
                          .error()),
            ERROR_FILE_NOT_FOUND);
  // An empty path opens the root again, a key that must then be closed like any.
  const HKEY root = registry.regOpenKeyEx(HKEY_CURRENT_USER, u"", 0, KEY_READ).value();
  EXPECT_TRUE(registry.regCloseKey(root));
}

// The start-at-login value as the interface writes, reads and deletes it.
TEST(SystemRegistry, TheRunValueAsTheInterfaceKeepsIt) {
  Registry& registry = processRegistry();
  const std::u16string name = u"VrelDariroSystemTest";
  const std::vector<std::byte> data = bytesOf(u"\"C:\\Program Files\\Vrel\\Vrel Fernlink.exe\" --background");
  const HKEY writer = registry.regCreateKeyEx(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE).value();
  ASSERT_TRUE(registry.regSetValueEx(writer, name, REG_SZ, data));
  // The value runs programs at the next login: it is gone whatever the checks find.
  struct Removal {
    Registry& registry;
    HKEY key;
    std::u16string name;
    ~Removal() {
      (void)registry.regDeleteValue(key, name);
      (void)registry.regCloseKey(key);
    }
  } removal{registry, writer, name};

  const HKEY reader = registry.regOpenKeyEx(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ).value();
  const RegistryValue read = registry.regQueryValueEx(reader, name).value();
  EXPECT_EQ(read, (RegistryValue{REG_SZ, data}));
  EXPECT_GT(read.data.size(), 2u);
  ASSERT_TRUE(registry.regDeleteValue(writer, name));
  EXPECT_EQ(errorCode(registry.regQueryValueEx(reader, name).error()), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(registry.regCloseKey(reader));
}

// The keyboard map's key, machine-wide, opens for reading in the 64-bit view.
TEST(SystemRegistry, TheKeyboardMapKeyOpensForReading) {
  Registry& registry = processRegistry();
  auto key = registry.regOpenKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout", 0,
                                   KEY_READ | KEY_WOW64_64KEY);
  if (underWine()) {
    // Wine's prefix has no HKLM\SYSTEM\CurrentControlSet\Control\Keyboard Layout key.
    EXPECT_EQ(errorCode(key.error()), ERROR_FILE_NOT_FOUND);
    return;
  }
  ASSERT_TRUE(key) << key.error().text();
  auto map = registry.regQueryValueEx(*key, u"Scancode Map");
  // A fresh system has no map; one that has must be binary.
  if (map) EXPECT_EQ(map->type, REG_BINARY);
  else EXPECT_EQ(errorCode(map.error()), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(registry.regCloseKey(*key));
}

TEST(SystemProcessList, TheSnapshotFindsThisProcessAndItsFacts) {
  ProcessList& list = processList();
  const HANDLE snapshot = list.createToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0).value();
  PROCESSENTRY32W entry;
  EXPECT_EQ(errorCode(list.process32First(snapshot, entry).error()), ERROR_BAD_LENGTH);
  entry.dwSize = sizeof entry;
  const auto self = static_cast<DWORD>(currentProcessId());
  std::optional<PROCESSENTRY32W> found;
  int count = 0;
  for (auto next = list.process32First(snapshot, entry); next; next = list.process32Next(snapshot, entry)) {
    ++count;
    if (entry.th32ProcessID == self) found = entry;
  }
  EXPECT_TRUE(list.closeHandle(snapshot));
  EXPECT_GT(count, 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::u16string(found->szExeFile), u"win_test.exe");
  EXPECT_EQ(found->th32ParentProcessID, static_cast<DWORD>(parentProcessId()));

  constexpr DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
  constexpr DWORD kVmRead = 0x0010;        // PROCESS_VM_READ
  const HANDLE process = list.openProcess(kQueryLimited | kVmRead, false, self).value();
  const ProcessTimes times = list.getProcessTimes(process).value();
  EXPECT_GT(times.creation, 0u);
  EXPECT_EQ(times.exit, 0u);
  const DWORD handles = list.getProcessHandleCount(process).value();
  PROCESS_MEMORY_COUNTERS_EX counters;
  EXPECT_EQ(errorCode(list.getProcessMemoryInfo(process, counters, 40).error()), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(list.getProcessMemoryInfo(process, counters, sizeof counters));
  EXPECT_GT(counters.WorkingSetSize, 0u);
  if (underWine()) {
    // Wine counts no handle of a process (GetProcessHandleCount answers 0).
    EXPECT_EQ(handles, 0u);
    // Wine fills only the basic memory counters (cb 72, no PrivateUsage).
    EXPECT_EQ(counters.cb, 72u);
  } else {
    EXPECT_GT(handles, 0u);
    EXPECT_EQ(counters.cb, sizeof counters);
    EXPECT_GT(counters.PrivateUsage, 0u);
  }
  EXPECT_TRUE(list.closeHandle(process));
  EXPECT_EQ(errorCode(list.openProcess(kQueryLimited, false, 0xFFFFFFF0).error()), ERROR_INVALID_PARAMETER);
}

// What the program runner test below starts: it outlives its run unless killed.
TEST(SystemProgramRunner, DISABLED_Sleeper) { std::this_thread::sleep_for(60s); }

TEST(SystemProgramRunner, ARunOfASystemProgramItsOutputAndItsEnd) {
  SystemPrograms& programs = systemPrograms();
  const std::vector<std::u16string> echo = {u"/c", u"echo vrel& exit 3"};
  auto ran = programs.run(Context::background(), u"cmd.exe", echo, CREATE_NO_WINDOW);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->output, "vrel\r\n");
  EXPECT_EQ(ran->exitCode, 3u);

  // Found in the system's Windows PowerShell folder, as the diagnostics run it.
  const std::vector<std::u16string> query = {u"-NoLogo", u"-NoProfile", u"-NonInteractive", u"-Command",
                                             u"Write-Output 'vrel'"};
  auto shell = programs.run(Context::background(), u"powershell.exe", query, CREATE_NO_WINDOW);
  ASSERT_TRUE(shell) << shell.error().text();
  EXPECT_EQ(shell->exitCode, 0u);
  // Wine's powershell.exe is a stub that runs no command and prints nothing.
  EXPECT_EQ(shell->output, underWine() ? "" : "vrel\r\n");

  // Only the system's folders are searched for a bare name.
  EXPECT_EQ(errorCode(programs.run(Context::background(), u"vrel-absent-program.exe", {}, 0).error()),
            ERROR_FILE_NOT_FOUND);

  // The end of the run's context kills a program that goes on.
  const std::u16string self = utf16::fromUtf8(executablePath().value());
  const std::vector<std::u16string> sleeper = {u"--gtest_also_run_disabled_tests",
                                               u"--gtest_filter=SystemProgramRunner.DISABLED_Sleeper"};
  const Context parent = Context::background();
  CancelSource limit(parent, Deadline::after(parent.clock(), 1s));
  const auto start = std::chrono::steady_clock::now();
  auto killed = programs.run(limit.context(), self, sleeper, CREATE_NO_WINDOW);
  ASSERT_FALSE(killed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
}

}  // namespace
}  // namespace vrel::win
