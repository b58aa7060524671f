// The control endpoint's processes and system programs of this program (win/control_request.h).
#include "base/utf16.h"
#include "win/control_request.h"
#include "win/errors.h"
#include "win/process_list.h"
#include "win/system_programs.h"

namespace vrel::win {

std::optional<Result<void>> systemOperation(const ControlRequest& r, json::Writer& w) {
  if (r.op == "set_processes") {
    std::vector<SimulatedProcess> processes;
    for (const ControlProcess& p : r.processes) {
      processes.push_back(SimulatedProcess{.pid = p.pid, .exeFile = utf16::fromUtf8(p.image), .parent = p.parent,
                                           .created = p.created, .kernel = p.kernel, .user = p.user,
                                           .handles = p.handles, .workingSet = p.workingSet,
                                           .privateBytes = p.privateBytes, .accessDenied = p.accessDenied});
    }
    simulatedProcessList().setProcesses(std::move(processes));
    return ok();
  }
  if (r.op == "machine_processes") {
    simulatedProcessList().setProcesses(std::nullopt);
    return ok();
  }
  if (r.op == "script_program") {
    if (r.program.empty()) return Error("a scripted run names its \"program\"");
    if (r.startError != 0 && !knownErrorCode(r.startError)) return Error("unknown \"start_error\"");
    scriptedSystemPrograms().script(utf16::fromUtf8(r.program),
                            ScriptedRun{.exitCode = r.exitCode, .output = r.output, .startError = r.startError});
    return ok();
  }
  if (r.op == "program_runs") {
    w.key("runs");
    w.beginArray();
    for (const ProgramRun& run : scriptedSystemPrograms().runs()) {
      auto o = w.object();
      o.field("program", utf16::toUtf8(run.program));
      std::vector<std::string> arguments;
      for (const std::u16string& a : run.arguments) arguments.push_back(utf16::toUtf8(a));
      o.field("arguments", arguments).field("flags", run.creationFlags);
    }
    w.endArray();
    return ok();
  }
  return std::nullopt;
}

}  // namespace vrel::win
