// The system programs run for real, for the Windows build: hidden, their standard output read
// through a pipe. A name without a folder is looked up in the system's folders only (System32,
// its Windows PowerShell folder, the Windows folder), never in the current folder or PATH.
#pragma once

#include "win/system_programs.h"

namespace vrel::win {

class SystemProgramRunner final : public SystemPrograms {
 public:
  Result<ProgramOutput> run(const Context& ctx, std::u16string_view program, std::span<const std::u16string> arguments,
                            DWORD creationFlags) override;
};

}  // namespace vrel::win
