#include "base/format.h"
#include "base/utf8.h"
#include "engine/engine.h"

namespace vrel::engine {

namespace ev {

json::Value object(const Fields& fields) {
  std::vector<json::Member> members;
  members.reserve(fields.size());
  for (const auto& [key, value] : fields) members.push_back(json::Member{key, value});
  return json::Value::object(std::move(members));
}

const json::Value* find(const Fields& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

}  // namespace ev

std::string safeReason(const Error& err) {
  // The error's own cleaning drops the path of a file or link error and the line breaks; its
  // cut keeps at least our 240 characters, so cutting again here gives the exact prefix. A text
  // of 240 characters may have been cut there already: its invalid bytes are replaced as in
  // any cut text (event lines carry them as U+FFFD in any case).
  std::string text = err.cleaned();
  constexpr size_t kMaxCharacters = 240;
  if (utf8::countCodePoints(text) < kMaxCharacters) return text;
  return utf8::replaceInvalid(utf8::cutToCodePoints(text, kMaxCharacters));
}

Error peerRefusal(const Error& err) { return Error::withCause(safeReason(err), err); }

void Engine::emit(const Event& event) {
  std::lock_guard lock(emitMu_);
  config_.Emit(event);
  // The guide's page follows the event that changed it, under the same lock.
  if (firstRun_.enabled && firstRun_.observe(event)) emitGuideLocked();
}

void Engine::log(std::string_view level, std::string_view message, std::string_view peerID) {
  Event event{{"event", ev::text("log")},
              {"time_utc", ev::text(formatTime(systemClock().wallNow()))},
              {"level", ev::text(level)},
              {"message", ev::text(message)}};
  if (!peerID.empty()) event.emplace("peer", ev::text(peerID.substr(0, 8)));
  emit(event);
}

void Engine::errorEvent(std::string_view message) {
  emit(Event{{"event", ev::text("error")}, {"message", ev::text(message)}});
  log("error", message);
}

void Engine::adapterLog(const std::string& level, const std::string& message) {
  if (level == "typing_guard_end") return;
  log(level == "typing_guard" ? "debug" : level, message);
}

}  // namespace vrel::engine
