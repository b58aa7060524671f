// Tests only: an environment variable set (or unset, for a null value) for one scope, and
// put back as it was when the scope ends.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/utf16.h"

namespace vrel {

// Sets `name` to the UTF-8 `value`, or removes it for a null value. On Windows an empty value
// removes the variable too, as the runtime keeps no empty variables.
inline void setTestEnv(const char* name, const char* value) {
#ifdef _WIN32
  const auto wide = [](std::string_view text) {
    const std::u16string units = utf16::fromUtf8(text);
    return std::wstring(units.begin(), units.end());
  };
  ::_wputenv_s(wide(name).c_str(), wide(value != nullptr ? value : "").c_str());
#else
  value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

// The variable that names the system's folder for temporary files (temporaryFolder()).
#ifdef _WIN32
inline constexpr const char* kTemporaryFolderVariable = "TMP";
#else
inline constexpr const char* kTemporaryFolderVariable = "TMPDIR";
#endif

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name), old_(environmentVariable(name)) {
    setTestEnv(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { setTestEnv(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vrel
