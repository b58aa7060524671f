// The machine binding: a digest of the machine identifier that tells a data folder copied from
// another computer apart from one made here.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::vault {

// 64 lower-case hex characters of the SHA-256 of `text`.
std::string digest(std::string_view text);

// The identifier in the output of reg.exe's query of the "MachineGuid" value, as the Windows
// build reads it (the stand-in hands the identifier over directly): the first line whose
// first field is exactly "MachineGuid" and that has at least three fields gives its fields
// from the third on, joined by single blanks.
Result<std::string> parseMachineGuid(std::string_view regOutput);

// 64 lower-case hex characters of the SHA-256 of the host-binding label and `machineId`.
Result<std::string> machineBinding(std::string_view machineId);

// The binding of this computer, from its machine identifier.
Result<std::string> CurrentMachineBinding();

}  // namespace vrel::vault
