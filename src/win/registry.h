// The registry: RegOpenKeyExW, RegCreateKeyExW, RegQueryValueExW, RegSetValueExW,
// RegDeleteValueW, RegFlushKey, RegCloseKey, under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
//
// One registry per simulated computer, shared by its programs as on Windows: a process keeps
// it in a file of the computer's desktop host folder and reads it anew under a file lock at
// every call, so what one program writes the next call of another sees, and it outlives the
// programs as the real one outlives a restart. Without a host it lives in the process only.
//
// Key paths and value names match without regard to ASCII case. Our programs are 64-bit, so
// KEY_WOW64_64KEY changes nothing and KEY_WOW64_32KEY sees HKLM\SOFTWARE\WOW6432Node. Writing
// under HKEY_LOCAL_MACHINE needs an elevated process: opening or creating a key there with a
// right to change it fails with ERROR_ACCESS_DENIED otherwise, as under UAC.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

enum class HKEY : uint64_t {};
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001};
inline constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002};

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// A value as RegQueryValueExW gives it: its type and its bytes (a REG_SZ's UTF-16 with the
// terminating NUL its writer counted).
struct RegistryValue {
  DWORD type = 0;
  std::vector<std::byte> data;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// The failures are the calls' status codes (win/errors.h; errorCode gives the number).
class Registry {
 public:
  virtual ~Registry() = default;

  // ERROR_FILE_NOT_FOUND when the key does not exist. `root` is HKEY_CURRENT_USER,
  // HKEY_LOCAL_MACHINE or an open key; an empty `subKey` opens `root` itself anew.
  virtual Result<HKEY> regOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) = 0;
  // Opens the key, creating it and the keys above it when missing.
  virtual Result<HKEY> regCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) = 0;
  // The handle needs KEY_QUERY_VALUE; ERROR_FILE_NOT_FOUND when the value does not exist. The
  // empty name is the key's default value.
  virtual Result<RegistryValue> regQueryValueEx(HKEY key, std::u16string_view name) = 0;
  // The handle needs KEY_SET_VALUE; the bytes are kept as given.
  virtual Result<void> regSetValueEx(HKEY key, std::u16string_view name, DWORD type,
                                     std::span<const std::byte> data) = 0;
  // The handle needs KEY_SET_VALUE; ERROR_FILE_NOT_FOUND when the value does not exist.
  virtual Result<void> regDeleteValue(HKEY key, std::u16string_view name) = 0;
  // What was written through the key is on disk when it returns.
  virtual Result<void> regFlushKey(HKEY key) = 0;
  // ERROR_INVALID_HANDLE for a key that is not open; the predefined roots close silently.
  virtual Result<void> regCloseKey(HKEY key) = 0;
};

struct RegistryOptions {
  // The computer's registry file; empty: the registry lives in this object only.
  std::string file;
  // Whether this process runs elevated (the right to write under HKEY_LOCAL_MACHINE).
  bool elevated = false;
};

// The simulated registry, with failure injection as on the desktop (call names
// "RegOpenKeyExW", "RegCreateKeyExW", "RegQueryValueExW", "RegSetValueExW", "RegDeleteValueW",
// "RegFlushKey", "RegCloseKey").
class SimulatedRegistry final : public Registry {
 public:
  explicit SimulatedRegistry(RegistryOptions options = {});
  ~SimulatedRegistry() override;

  void failCall(std::string_view call, uint32_t code, int times = 1);
  // The RegFlushKey calls that succeeded, for a test that checks a write was made durable.
  int flushes() const;

  Result<HKEY> regOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) override;
  Result<HKEY> regCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) override;
  Result<RegistryValue> regQueryValueEx(HKEY key, std::u16string_view name) override;
  Result<void> regSetValueEx(HKEY key, std::u16string_view name, DWORD type, std::span<const std::byte> data) override;
  Result<void> regDeleteValue(HKEY key, std::u16string_view name) override;
  Result<void> regFlushKey(HKEY key) override;
  Result<void> regCloseKey(HKEY key) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The registry file's name in a desktop host's folder.
inline constexpr const char* kRegistryFileName = "registry.json";
// Set to "1" for a process that runs elevated, as a program started with the "runas" verb.
inline constexpr const char* kElevatedVariable = "VREL_WIN_ELEVATED";

// This process's registry: the system's on Windows, else the simulated one below.
Registry& processRegistry();
// The simulated registry of this process: its computer's when kDesktopHostVariable names a
// desktop host folder, else one of its own; elevated as kElevatedVariable says. Not on Windows.
SimulatedRegistry& simulatedProcessRegistry();

}  // namespace vrel::win
