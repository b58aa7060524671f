#include "base/environment.h"

#include <cstdlib>

namespace vrel {

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void removeEnvironmentVariable(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace vrel
