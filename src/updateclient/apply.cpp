#include "updateclient/apply.h"

#include <optional>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/folders.h"
#include "installlayout/state.h"
#include "updateclient/extract.h"
#include "updateclient/file_ops.h"
#include "updateclient/launch.h"
#include "updateclient/payload_install.h"
#include "updateclient/process_wait.h"
#include "updateclient/readiness.h"
#include "updateclient/run_folder.h"
#include "updatefeed/feed.h"
#include "updatefeed/installation.h"

namespace vrel::updateclient {
namespace {

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

struct RemovedAtEnd {
  std::string folder;
  ~RemovedAtEnd() { removeFolder(folder); }
};

// What the extracted new version brings, checked before anything installed is touched.
struct PreparedUpdate {
  std::string payload;
  installlayout::State state;
  RunFolder run;
  std::string backup;
};

class ApplyRun {
 public:
  ApplyRun(const ProgramConfig& config, const FileOps& ops, std::string current, std::int64_t pid)
      : config_(config), ops_(ops), current_(std::move(current)), pid_(pid), ctx_(Context::background(*config.clock)) {}

  Result<void> run(const std::string& archive) {
    auto installed = installlayout::Load(current_);
    if (!installed) return failedBeforeInstall(std::move(installed).error());
    auto staged = updatefeed::StageVerifiedArchive(
        config_.settings, {.clock = config_.clock, .temporaryFolder = config_.temporaryFolder}, archive,
        kApplyPlatform, installed->version);
    if (!staged) return failedBeforeInstall(std::move(staged).error());
    auto applied = applyPlatform(staged->path(), staged->version());
    staged->cleanup();
    return applied;
  }

 private:
  Result<void> applyPlatform(const std::string& staged, const std::string& target) {
    TRY(waitForProcessExit(pid_, timings().processExit, timings().processRetry, clock()));
    oldUIEnded_ = true;

    auto work = makeTemporaryFolder(kWorkFolderPrefix, config_.temporaryFolder);
    if (!work) return failedBeforeInstall(std::move(work).error());
    const RemovedAtEnd workRemoved{*work};
    auto prepared = prepare(staged, *work, target);
    if (!prepared) return failedBeforeInstall(std::move(prepared).error());
    backup_ = prepared->backup;

    const InstallOutcome outcome =
        installWindowsPayload(ctx_, ops_, prepared->payload, current_, backup_, prepared->state);
    if (outcome.error) return rolledBack(*outcome.error, outcome.installed);

    const RunFolder& run = prepared->run;
    if (auto started = startUpdatedLauncher(current_, run.markerPath(), run.childRecordPath()); !started) {
      return rolledBack(wrap(std::move(started).error(), kRelaunchLauncher), outcome.installed);
    }
    auto ready = waitForReady(target, run.markerPath(), timings().readiness, timings().readinessPoll, clock());
    if (ready) {
      removeFolder(backup_);
      return ok();
    }
    terminateRecordedChild(run.childRecordPath(), target, timings().childTermination, clock());
    return readinessFailed(std::move(ready).error(), outcome.installed);
  }

  Result<PreparedUpdate> prepare(const std::string& staged, const std::string& work, const std::string& target) {
    TRY(extractZipSecure(staged, work));
    std::string payload = TRY(findWindowsPayload(work));
    auto state = installlayout::Load(payload);
    if (!state) return wrap(std::move(state).error(), kReadTargetState);
    if (state->version != target) return Error(kErrVersionDiffers);
    TRY(updatefeed::VerifyInstallation(config_.settings, payload, state->version));
    RunFolder run = TRY(RunFolder::create(config_.temporaryFolder, clock()));
    std::string backup = backupFolderPath(current_, clock().wallNow());
    TRY(makeFolders(backup, 0700));
    return PreparedUpdate{std::move(payload), *std::move(state), std::move(run), std::move(backup)};
  }

  // Nothing installed was touched; the user interface comes back once the old one has gone.
  Error failedBeforeInstall(Error error) {
    if (!oldUIEnded_) {
      if (!waitForProcessExit(pid_, timings().processExit, timings().processRetry, clock())) return error;
      oldUIEnded_ = true;
    }
    if (auto relaunched = relaunchPrevious(current_); !relaunched) {
      return Error::withCause(error.text() + kRollbackRelaunchFailed + relaunched.error().text(), error);
    }
    return error;
  }

  Error rolledBack(const Error& error, const std::vector<std::string>& installed) {
    const std::vector<std::string> unrestored = restoreWindowsBackup(ctx_, ops_, current_, backup_, installed);
    std::string text = error.text();
    if (!unrestored.empty()) text += kRollbackIncomplete + joinNames(unrestored);
    if (auto relaunched = relaunchPrevious(current_); !relaunched) text += kRollbackRelaunchFailed + relaunched.error().text();
    return Error::withCause(std::move(text), error);
  }

  Error readinessFailed(const Error& readiness, const std::vector<std::string>& installed) {
    const std::vector<std::string> unrestored = restoreWindowsBackup(ctx_, ops_, current_, backup_, installed);
    const auto relaunched = relaunchPrevious(current_);
    std::string text = kReadinessFailed;
    if (relaunched && unrestored.empty()) {
      text += kPreviousRestored + readiness.text();
    } else if (relaunched) {
      text += kRollbackIncomplete + joinNames(unrestored) + ": " + readiness.text();
    } else {
      text += ": " + readiness.text();
      if (!unrestored.empty()) text += kRollbackIncomplete + joinNames(unrestored);
      text += kRollbackRelaunchFailed + relaunched.error().text();
    }
    return Error::withCause(std::move(text), readiness);
  }

  const ApplyTimings& timings() const { return config_.timings; }
  const Clock& clock() const { return *config_.clock; }

  const ProgramConfig& config_;
  const FileOps& ops_;
  const std::string current_;
  const std::int64_t pid_;
  const Context ctx_;
  bool oldUIEnded_ = false;
  std::string backup_;
};

}  // namespace

Result<std::string> apply(const ApplyCommand& command, const ProgramConfig& config, const FileOps& ops) {
  if (command.archive.empty() || command.current.empty() || command.pid <= 1) return Error(kErrApplyFlags);
  const std::string archive = TRY(absolutePath(command.archive));
  std::string current = TRY(absolutePath(command.current));
  TRY(ApplyRun(config, ops, current, command.pid).run(archive));
  return current;
}

}  // namespace vrel::updateclient
