#include "win/system_programs.h"

#include <algorithm>
#include <optional>

#include "win/errors.h"

namespace vrel::win {

namespace {

// The file name, lower-cased: how a program is found whatever folder and case it is run by.
std::u16string programKey(std::u16string_view program) {
  const size_t slash = program.find_last_of(u"\\/");
  std::u16string name(slash == std::u16string_view::npos ? program : program.substr(slash + 1));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
  return name;
}

}  // namespace

void ScriptedSystemPrograms::script(std::u16string_view program, ScriptedRun answer) {
  std::lock_guard lock(mu_);
  scripted_[programKey(program)].push_back(std::move(answer));
}

std::vector<ProgramRun> ScriptedSystemPrograms::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

Result<ProgramOutput> ScriptedSystemPrograms::run(const Context& ctx, std::u16string_view program,
                                                  std::span<const std::u16string> arguments, DWORD creationFlags) {
  std::optional<ScriptedRun> answer;
  {
    std::lock_guard lock(mu_);
    runs_.push_back(ProgramRun{std::u16string(program), {arguments.begin(), arguments.end()}, creationFlags});
    auto it = scripted_.find(programKey(program));
    if (it != scripted_.end() && !it->second.empty()) {
      answer = std::move(it->second.front());
      it->second.pop_front();
    }
  }
  if (!answer) return systemError(ERROR_FILE_NOT_FOUND);
  if (answer->startError != 0) return systemError(answer->startError);
  if (auto err = ctx.err()) return *err;
  if (answer->running) answer->running(ctx);
  // A program still running when the context ends is killed, whatever it would have printed.
  if (auto err = ctx.err()) return *err;
  return ProgramOutput{answer->exitCode, std::move(answer->output)};
}

ScriptedSystemPrograms& scriptedSystemPrograms() {
  // Never destroyed: threads of the program may run programs until the process ends.
  static auto* programs = new ScriptedSystemPrograms();
  return *programs;
}

SystemPrograms& systemPrograms() { return scriptedSystemPrograms(); }

}  // namespace vrel::win
