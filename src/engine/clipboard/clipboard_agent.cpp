// The clipboard agent at the engine's start: its controller, switched on by the stored settings.
#include "engine/engine.h"
#include "unicode/unicode.h"

namespace vrel::engine {

void Engine::openClipboardController(const store::Configuration& settings) {
  const bool withAgent = !unicode::trimSpace(config_.ClipboardAgent).empty();
  if (!withAgent && !config_.testClipboardWorker) return;
  const bool on = settings.ClipboardText || (settings.ClipboardHistory && history_);
  auto agentLog = [this](const std::string& level, const std::string& message) { this->log(level, message); };
  auto created = withAgent ? ClipboardController::NewController(
                                 config_.ClipboardAgent, on, agentLog,
                                 {[this](const json::Value& trace) {
                                   emit(Event{{"event", ev::text("clipboard_diagnostic")}, {"detail", trace}});
                                 }})
                           : ClipboardController::NewController(config_.testClipboardWorker, on, agentLog);
  clipboard_ = std::move(created.controller);

  if (auto prompt = clipboard_->SetFileRenamePrompt(settings.ClipboardRenamePrompt); !prompt) {
    log("warning", prompt.error().text());
    store::Configuration off = store_->Configuration();
    off.ClipboardRenamePrompt = false;
    (void)store_->SetConfiguration(std::move(off));
  }
  if (!created.started) log("warning", "Presse-papiers indisponible : " + safeReason(created.started.error()));
}

}  // namespace vrel::engine
