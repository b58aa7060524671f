#include "updateclient/readiness.h"

#include <optional>

#include "base/context.h"
#include "base/files.h"

namespace vrel::updateclient {
namespace {

// The marker is one short line; a bound keeps a stray large file from being read whole.
constexpr size_t kMaxMarkerBytes = 4096;

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ReadyRecord& r) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("pid", r.pid));
  TRY(o.field("version", r.version));
  return o.finish();
}

Result<void> waitForReady(const std::string& targetVersion, const std::string& markerPath, Duration limit,
                          Duration poll, const Clock& clock) {
  CancelSource waiting(Context::background(clock), Deadline::after(clock, limit));
  const Context& ctx = waiting.context();
  std::optional<Error> last;
  do {
    if (auto text = readFileBounded(markerPath, kMaxMarkerBytes); text) {
      auto record = json::decode<ReadyRecord>(*text, json::Mode{.unknownKeys = json::UnknownKeys::kIgnore});
      if (record && record->version == targetVersion && record->pid > 0) return ok();
      last = Error(kErrMarkerMismatch);
    } else if (!text.error().is(kNotExist)) {
      last = std::move(text).error();
    }
  } while (ctx.sleep(poll));
  if (last) return wrap(std::move(*last), kErrMarkerNotReceived);
  return Error(std::string(kErrMarkerNotReceived) + " before timeout");
}

}  // namespace vrel::updateclient
