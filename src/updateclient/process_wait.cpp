#include "updateclient/process_wait.h"

#include <cerrno>
#include <limits>
#include <optional>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "launcher/child_record.h"

namespace vrel::updateclient {
namespace {

// The record is one short line; anything longer is not the launcher's.
constexpr size_t kMaxRecordBytes = 4096;

bool validPid(std::int64_t pid) { return pid >= 1 && pid <= std::numeric_limits<pid_t>::max(); }

}  // namespace

Result<void> waitForProcessExit(std::int64_t pid, Duration limit, Duration retry, const Clock& clock) {
  if (pid < 1) return Error(kErrInvalidPid);
  if (!validPid(pid)) return ok();  // no process can have that id
  CancelSource waiting(Context::background(clock), Deadline::after(clock, limit));
  const Context& ctx = waiting.context();
  std::optional<Error> last;
  // Looked at once even when the time is already up: a process that has ended has ended.
  for (;;) {
    auto watch = ProcessWatch::open(static_cast<pid_t>(pid));
    if (watch) {
      auto ended = watch->wait(ctx);
      if (ended) return ok();
      if (!ended.error().is(kDeadlineExceeded)) last = std::move(ended).error();
    } else if (watch.error().sysErrno() == ESRCH) {
      return ok();
    } else {
      last = std::move(watch).error();
    }
    if (!ctx.sleep(retry)) break;
  }
  if (last) return wrap(std::move(*last), kErrProcessTimeout);
  return Error(kErrProcessTimeout);
}

void terminateRecordedChild(const std::string& path, const std::string& targetVersion, Duration limit,
                            const Clock& clock) {
  auto text = readFileBounded(path, kMaxRecordBytes);
  if (!text) return;
  auto record = json::decode<launcher::LaunchRecord>(*text, json::Mode{.unknownKeys = json::UnknownKeys::kIgnore});
  if (!record || !validPid(record->pid) || record->version != targetVersion) return;
  auto watch = ProcessWatch::open(static_cast<pid_t>(record->pid));
  if (!watch || !watch->kill()) return;
  CancelSource ending(Context::background(clock), Deadline::after(clock, limit));
  (void)watch->wait(ending.context());
}

}  // namespace vrel::updateclient
