#include "win/system/system_registry.h"

#include <string>
#include <vector>

// After the win/ headers.
#include "win/system/system_api.h"

namespace {

// The system's roots are sign-extended 32-bit values; outside our namespace the macros name
// the system's HKEY.
::HKEY systemCurrentUser() { return HKEY_CURRENT_USER; }
::HKEY systemLocalMachine() { return HKEY_LOCAL_MACHINE; }

}  // namespace

namespace vrel::win {

namespace {

constexpr HKEY kCurrentUser{0x80000001}, kLocalMachine{0x80000002};

::HKEY native(HKEY key) {
  if (key == kCurrentUser) return systemCurrentUser();
  if (key == kLocalMachine) return systemLocalMachine();
  return reinterpret_cast<::HKEY>(static_cast<uintptr_t>(key));
}
HKEY ours(::HKEY key) { return HKEY{reinterpret_cast<uintptr_t>(key)}; }

Result<void> checked(::LSTATUS status) {
  if (status != ERROR_SUCCESS) return system::errorOf(static_cast<DWORD>(status));
  return {};
}

}  // namespace

Result<HKEY> SystemRegistry::regOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) {
  const std::u16string path(subKey);
  ::HKEY key = nullptr;
  TRY(checked(::RegOpenKeyExW(native(root), system::wideOf(path), options, sam, &key)));
  return ours(key);
}

Result<HKEY> SystemRegistry::regCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) {
  const std::u16string path(subKey);
  ::HKEY key = nullptr;
  TRY(checked(::RegCreateKeyExW(native(root), system::wideOf(path), 0, nullptr, options, sam, nullptr, &key, nullptr)));
  return ours(key);
}

Result<RegistryValue> SystemRegistry::regQueryValueEx(HKEY key, std::u16string_view name) {
  const std::u16string valueName(name);
  RegistryValue value;
  // The value may grow between asking its size and reading it: ask again.
  for (;;) {
    ::DWORD type = 0, size = 0;
    TRY(checked(::RegQueryValueExW(native(key), system::wideOf(valueName), nullptr, &type, nullptr, &size)));
    value.data.resize(size);
    const ::LSTATUS status = ::RegQueryValueExW(native(key), system::wideOf(valueName), nullptr, &type,
                                                reinterpret_cast<::BYTE*>(value.data.data()), &size);
    if (status == ERROR_MORE_DATA) continue;
    TRY(checked(status));
    value.type = type;
    value.data.resize(size);
    return value;
  }
}

Result<void> SystemRegistry::regSetValueEx(HKEY key, std::u16string_view name, DWORD type,
                                           std::span<const std::byte> data) {
  const std::u16string valueName(name);
  return checked(::RegSetValueExW(native(key), system::wideOf(valueName), 0, type,
                                  reinterpret_cast<const ::BYTE*>(data.data()), static_cast<::DWORD>(data.size())));
}

Result<void> SystemRegistry::regDeleteValue(HKEY key, std::u16string_view name) {
  const std::u16string valueName(name);
  return checked(::RegDeleteValueW(native(key), system::wideOf(valueName)));
}

Result<void> SystemRegistry::regFlushKey(HKEY key) { return checked(::RegFlushKey(native(key))); }

Result<void> SystemRegistry::regCloseKey(HKEY key) {
  if (key == kCurrentUser || key == kLocalMachine) return {};
  return checked(::RegCloseKey(native(key)));
}

Registry& processRegistry() {
  static auto* made = new SystemRegistry();
  return *made;
}

}  // namespace vrel::win
