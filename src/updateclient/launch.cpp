#include "updateclient/launch.h"

#include <filesystem>

#include "base/process.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "launcher/child_record.h"
#include "updateclient/readiness.h"

namespace vrel::updateclient {
namespace {

ProcessOptions launcherOptions(const std::string& current) {
  return {.program = pathText(utf8Path(current) / installlayout::kLauncherFile), .workingDir = current};
}

Result<void> startLauncher(const ProcessOptions& options) {
  Process launcher = TRY(Process::start(options));
  launcher.release();
  return ok();
}

}  // namespace

Result<void> startUpdatedLauncher(const std::string& current, const std::string& markerPath,
                                  const std::string& childRecordPath) {
  ProcessOptions options = launcherOptions(current);
  options.addedEnv = {{kReadyVariable, markerPath}, {launcher::kChildRecordVariable, childRecordPath}};
  return startLauncher(options);
}

Result<void> relaunchPrevious(const std::string& current) {
  ProcessOptions options = launcherOptions(current);
  options.removedEnv = {kReadyVariable, launcher::kChildRecordVariable};
  return startLauncher(options);
}

}  // namespace vrel::updateclient
