#include "win/system/system_program_runner.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/utf16.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

namespace {

std::optional<std::filesystem::path> systemFolder(::UINT (*call)(::LPWSTR, ::UINT)) {
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const ::UINT length = call(buffer.data(), static_cast<::UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

Result<std::filesystem::path> programPath(std::u16string_view program) {
  const std::filesystem::path name(std::wstring(program.begin(), program.end()));
  if (name.has_parent_path()) return name;
  std::vector<std::filesystem::path> folders;
  if (auto system32 = systemFolder(::GetSystemDirectoryW)) {
    folders.push_back(*system32);
    folders.push_back(*system32 / L"WindowsPowerShell" / L"v1.0");
  }
  if (auto windows = systemFolder(::GetWindowsDirectoryW)) folders.push_back(*windows);
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
  }
  return systemError(ERROR_FILE_NOT_FOUND);
}

}  // namespace

// Every run is hidden (base/process.h), so the creation flags the interface passes
// (CREATE_NO_WINDOW) are already what the start does.
Result<ProgramOutput> SystemProgramRunner::run(const Context& ctx, std::u16string_view program,
                                               std::span<const std::u16string> arguments, DWORD) {
  if (auto err = ctx.err()) return *err;
  const std::u8string path = TRY(programPath(program)).u8string();
  ProcessOptions options{.program = std::string(path.begin(), path.end()), .output = Stdio::kPipe};
  for (const std::u16string& argument : arguments) options.args.push_back(utf16::toUtf8(argument));
  Process child = TRY(Process::start(options));
  ProgramOutput out;
  {
    PipeReader* output = child.output();
    CancelCallback stop = ctx.onDone([output] { output->close(); });
    std::array<char, 4096> buffer;
    for (;;) {
      auto got = output->read(buffer);
      if (!got) break;  // the end of the output, or the context's end closed it
      out.output.append(buffer.data(), *got);
    }
  }
  auto status = child.wait(ctx);
  if (!status) {
    (void)child.kill();
    return status.error();
  }
  out.exitCode = static_cast<DWORD>(status->code);
  return out;
}

SystemPrograms& systemPrograms() {
  static auto* programs = new SystemProgramRunner();
  return *programs;
}

}  // namespace vrel::win
