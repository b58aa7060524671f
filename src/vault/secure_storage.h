// Where the vault key lives: a small store of named byte strings protected for the current user
// (the role of the Windows data protection for the key file).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::vault {

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // The bytes stored under `name`; a missing entry is an error of kind kNotExist.
  virtual Result<std::string> Read(std::string_view name) = 0;
  // Stores `bytes` under `name`, replacing the entry whole.
  virtual Result<void> Write(std::string_view name, std::string_view bytes) = 0;
};

}  // namespace vrel::vault
