// The keys and values of a simulated registry and the file that keeps them between calls and
// programs: {"keys":[{"path":"HKEY_CURRENT_USER\\Software\\...","values":[{"name":"...",
// "type":1,"data":"<standard Base64>"}]}]}, replaced whole at each change.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/registry.h"

namespace vrel::win::registry {

struct NamedValue {
  std::u16string name;
  RegistryValue value;
};

struct Key {
  std::u16string path;  // full, from the root's name, as first created
  std::vector<NamedValue> values;
};

// The keys by their folded full path.
using Hive = std::map<std::u16string, Key>;

// The form in which two names match: ASCII letters upper-cased, as the registry compares.
std::u16string fold(std::u16string_view name);

// An absent file is an empty hive.
Result<Hive> readHive(const std::string& file);
Result<void> writeHive(const std::string& file, const Hive& hive);

}  // namespace vrel::win::registry
