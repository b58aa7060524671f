#include "ui/events/engine_events.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {
namespace {

// A value of another type counts as absent.
std::string textOf(const json::Value& event, std::string_view key) {
  const json::Value* value = event.find(key);
  return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
}

void handleLog(App& app, const json::Value& event) {
  std::string level = textOf(event, "level");
  std::ranges::transform(level, level.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  app.log.appendLog(level.empty() ? kLevelInfo : level, textOf(event, "message"));
}

}  // namespace

void handleEngineLine(App& app, std::string_view line) {
  auto event = json::parse(line, json::Mode{});
  if (!event || event->asObject() == nullptr) {
    app.log.appendLog(kLevelError, kMsgInvalidLine);
    return;
  }
  const std::string name = textOf(*event, "event");
  if (name == "log") {
    handleLog(app, *event);
  } else if (name == "engine_ready") {
    app.log.appendLog(kLevelInfo, kMsgEngineReady);
  }
}

}  // namespace vrel::ui
