#include "launcher/launcher.h"

#include <filesystem>

#include "base/environment.h"
#include "base/folders.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "launcher/child_record.h"
#include "launcher/error_log.h"
#include "updatefeed/installation.h"

namespace vrel::launcher {
namespace {

namespace fs = std::filesystem;

bool holdsStateFile(const fs::path& folder) {
  return pathFacts(pathText(folder / installlayout::kStateFile)).has_value();
}

}  // namespace

std::string payloadFolderFor(const std::string& executable, std::string_view payloadDir) {
  const fs::path own = utf8Path(executable).parent_path();
  if (payloadDir.empty() || holdsStateFile(own)) return pathText(own);
  return pathText(own / utf8Path(payloadDir));
}

Result<Process> startVersionedUI(const std::string& payloadFolder, const installlayout::State& state,
                                 const std::vector<std::string>& args) {
  const std::string program = pathText(utf8Path(payloadFolder) / utf8Path(state.ui));
  const auto facts = targetFacts(program);
  if (!facts || facts->kind == PathKind::kFolder) return Error(kErrUIMissing + state.ui);
  auto child = Process::start(ProcessOptions{
      .program = program,
      .args = args,
      .addedEnv = {{kInstallRootVariable, payloadFolder}},
      .workingDir = payloadFolder,
  });
  if (!child) return wrap(child.error(), kLaunch + state.ui);
  child->release();
  return child;
}

Result<void> launch(const updatefeed::UpdateSettings& settings, const std::vector<std::string>& args) {
  const std::string payload = payloadFolderFor(TRY(executablePath()), settings.payloadDir);
  auto state = installlayout::Load(payload);
  if (!state) return wrap(state.error(), kReadState);
  TRY(updatefeed::VerifyInstallation(settings, payload, state->version));
  const Process ui = TRY(startVersionedUI(payload, *state, args));

  // Only an update run asks for the record; it cannot undo the start, so a failure to
  // write it changes nothing.
  if (const auto recordPath = environmentVariable(kChildRecordVariable); recordPath && !recordPath->empty()) {
    (void)writeChildRecord(*recordPath, LaunchRecord{.pid = ui.pid(), .version = state->version});
  }
  return ok();
}

int run(const updatefeed::UpdateSettings& settings, const std::vector<std::string>& args) {
  if (auto launched = launch(settings, args); !launched) {
    (void)writeErrorLog(launched.error().text());  // nothing else can be told
    return 1;
  }
  return 0;
}

}  // namespace vrel::launcher
