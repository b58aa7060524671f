#include "vault/machine_binding.h"

#include <vector>

#include "base/crypto.h"
#include "base/encoding.h"
#include "labels/labels.h"
#include "win/user_storage.h"

namespace vrel::vault {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string digest(std::string_view text) { return hex::encode(sha256(text)); }

Result<std::string> machineBinding(std::string_view machineId) {
  if (machineId.empty()) return Error("machine identity unavailable");
  std::string text(labels::kHostBinding);
  text += machineId;
  return digest(text);
}

Result<std::string> CurrentMachineBinding() { return machineBinding(TRY(win::machineGuid())); }

Result<std::string> parseMachineGuid(std::string_view regOutput) {
  while (!regOutput.empty()) {
    size_t end = regOutput.find('\n');
    std::string_view line = regOutput.substr(0, end);
    regOutput = end == std::string_view::npos ? std::string_view{} : regOutput.substr(end + 1);
    auto parts = fields(line);
    if (parts.size() < 3 || parts[0] != "MachineGuid") continue;
    std::string id(parts[2]);
    for (size_t k = 3; k < parts.size(); ++k) {
      id += ' ';
      id += parts[k];
    }
    return id;
  }
  return Error("Windows machine identity unavailable");
}

}  // namespace vrel::vault
