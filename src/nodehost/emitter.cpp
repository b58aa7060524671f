#include "nodehost/emitter.h"

#include <mutex>

#include <fmt/core.h>

#include "base/clock.h"
#include "base/format.h"
#include "base/json.h"
#include "base/utf8.h"

namespace vrel::nodehost {

Result<std::string> encodeEventLine(const engine::Event& event) {
  std::string line = TRY(json::encode(event));
  line += '\n';
  return line;
}

namespace {

inline constexpr size_t kMaxNamedCodePoints = 64;

// What the user interface reads instead of an event it could not read.
engine::Event tooLongNotice(const engine::Event& event, size_t bytes) {
  const json::Value* name = engine::ev::find(event, "event");
  const std::string_view text = name != nullptr && name->asString() ? *name->asString() : std::string_view();
  return engine::Event{
      {"event", engine::ev::text("log")},
      {"time_utc", engine::ev::text(formatTime(systemClock().wallNow()))},
      {"level", engine::ev::text("warning")},
      {"message", engine::ev::text(fmt::format("{}{} ({} octets)", kLogEventTooLong,
                                               utf8::cutToCodePoints(text, kMaxNamedCodePoints), bytes))},
  };
}

}  // namespace

void Emitter::emit(const engine::Event& event) noexcept {
  try {
    auto line = encodeEventLine(event);
    if (!line) return;
    if (line->size() > kMaxEventLineBytes) {
      line = encodeEventLine(tooLongNotice(event, line->size()));
      if (!line) return;
    }
    std::lock_guard lock(outputMu_);
    (void)out_.write(*line);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the event is dropped, the caller goes on
  }
}

}  // namespace vrel::nodehost
