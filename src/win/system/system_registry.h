// The system's registry (advapi32), for the Windows build. HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE stand for the system's own roots; an opened key is the system's handle.
#pragma once

#include "win/registry.h"

namespace vrel::win {

class SystemRegistry final : public Registry {
 public:
  Result<HKEY> regOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) override;
  Result<HKEY> regCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM sam) override;
  Result<RegistryValue> regQueryValueEx(HKEY key, std::u16string_view name) override;
  Result<void> regSetValueEx(HKEY key, std::u16string_view name, DWORD type, std::span<const std::byte> data) override;
  Result<void> regDeleteValue(HKEY key, std::u16string_view name) override;
  Result<void> regFlushKey(HKEY key) override;
  Result<void> regCloseKey(HKEY key) override;
};

}  // namespace vrel::win
