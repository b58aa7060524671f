// A protector for tests: sealed texts name their purpose and a serial number, so every seal
// differs and a wrong purpose is caught; failures can be switched on.
#pragma once

#include <functional>
#include <string>

#include "store/protector.h"

namespace vrel::store {

class TestProtector final : public Protector {
 public:
  static constexpr std::string_view kPrefix = "sealed:v1:";

  Result<std::string> Open(std::string_view purpose, std::string_view sealed) override {
    ++opens;
    if (!sealed.starts_with(kPrefix)) return std::string(sealed);
    if (failOpen) return Error("pairing value authentication failed");
    sealed.remove_prefix(kPrefix.size());
    auto purposeEnd = sealed.find('|');
    auto serialEnd = sealed.find('|', purposeEnd + 1);
    if (purposeEnd == std::string_view::npos || serialEnd == std::string_view::npos ||
        sealed.substr(0, purposeEnd) != purpose) {
      return Error("invalid protected pairing value");
    }
    return std::string(sealed.substr(serialEnd + 1));
  }

  Result<std::string> Seal(std::string_view purpose, std::string_view plain) override {
    if (onSeal) onSeal();
    if (failSeal) return Error("seal refused");
    return std::string(kPrefix) + std::string(purpose) + "|" + std::to_string(++serial) + "|" + std::string(plain);
  }

  // Called at each seal, while the store writes its file.
  std::function<void()> onSeal;
  bool failOpen = false;
  bool failSeal = false;
  int opens = 0;
  int serial = 0;
};

}  // namespace vrel::store
