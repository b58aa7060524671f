// The process's environment variables as UTF-8 texts. On Windows the narrow C runtime reads
// them in the ANSI code page, where a letter outside the page is lost; this reads them wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vrel {

// The value of the variable `name`, empty when it is set but empty; nullopt when it is unset.
std::optional<std::string> environmentVariable(std::string_view name);

// Unsets the variable `name` for this process and the processes it starts from now on.
void removeEnvironmentVariable(std::string_view name);

}  // namespace vrel
