#include "engine/clipboard/clipboard_controller.h"

#include <fmt/format.h>

namespace vrel::engine {
namespace {

using clipboardadapter::Event;
using clipboardadapter::NativeWorker;

constexpr uint64_t kLowHalf = 0xffff'ffffu;

uint64_t withGeneration(uint64_t generation, uint64_t agentSequence) {
  return (generation << 32) | (agentSequence & kLowHalf);
}

}  // namespace

ClipboardController::ClipboardController(StartWorker start, clipboardadapter::AgentLogFunc log)
    : start_(std::move(start)),
      log_(std::move(log)),
      events_(std::make_shared<Channel<Event>>(clipboardadapter::kEventQueueSize)),
      forwarders_([this](std::string_view name, std::string_view what) {
        emitLog("error", fmt::format("{} failed: {}", name, what));
      }) {}

ClipboardController::Created ClipboardController::NewController(
    std::string agentPath, bool on, clipboardadapter::AgentLogFunc log,
    std::vector<clipboardadapter::DiagnosticFunc> diagnostics, clipboardadapter::AgentTimings timings) {
  StartWorker start = [agentPath = std::move(agentPath), log, diagnostics = std::move(diagnostics),
                       timings]() -> Result<std::shared_ptr<NativeWorker>> {
    return std::shared_ptr<NativeWorker>(
        TRY(clipboardadapter::ExternalAgent::NewExternalAgent(agentPath, log, diagnostics, timings)));
  };
  return NewController(std::move(start), on, std::move(log));
}

ClipboardController::Created ClipboardController::NewController(StartWorker start, bool on,
                                                                clipboardadapter::AgentLogFunc log) {
  std::unique_ptr<ClipboardController> controller(new ClipboardController(std::move(start), std::move(log)));
  Result<void> started = controller->SetEnabled(on);
  return Created{std::move(controller), std::move(started)};
}

ClipboardController::~ClipboardController() { (void)Close(); }

Result<void> ClipboardController::SetEnabled(bool on) {
  std::lock_guard lifecycle(lifecycle_);
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error(std::string(kErrControllerClosed));
    if (on && active_) return ok();
  }
  TRY(stopWorker());
  if (!on) return ok();

  std::shared_ptr<NativeWorker> worker = TRY(start_());
  if (auto* switchable = dynamic_cast<clipboardadapter::DiagnosticsSwitch*>(worker.get()); diagnostics_ && switchable) {
    if (auto set = switchable->SetDiagnostics(true); !set) {
      (void)worker->Close();
      return set.error();
    }
  }
  if (auto* prompt = dynamic_cast<clipboardadapter::FileRenamePromptSwitch*>(worker.get()); renamePrompt_ && prompt) {
    if (auto set = prompt->SetFileRenamePrompt(true); !set) {
      emitLog("warning", std::string(kLogRenamePromptUnavailable) + set.error().text());
    }
  }

  Session session;
  {
    std::lock_guard lock(mu_);
    session = Session{worker, ++generation_, std::make_shared<CancelSource>(Context::background())};
    active_ = session;
  }
  forwarders_.launch("clipboard_forward", [this, session] { forward(session); });
  return ok();
}

Result<void> ClipboardController::stopWorker() {
  {
    std::lock_guard lock(mu_);
    if (active_) {
      ++generation_;
      active_->stop->cancel();
      retiring_ = std::move(active_->agent);
      active_.reset();
    }
  }
  if (retiring_) {
    if (auto closed = retiring_->Close(); !closed) {
      return Error::withCause("arrêt du presse-papiers : " + closed.error().text(), closed.error());
    }
    retiring_.reset();
  }
  return ok();
}

void ClipboardController::forward(Session session) {
  const Context& stop = session.stop->context();
  const std::shared_ptr<Channel<Event>> source = session.agent->Events();
  for (;;) {
    auto event = source->receive(stop);
    if (!event) return;  // stopped, or the worker's output ended
    event->LocalSequence = withGeneration(session.generation, event->LocalSequence);
    // While the queue is full the worker's own queue takes the changes and drops its oldest.
    if (!events_->send(stop, std::move(*event))) return;
  }
}

std::optional<ClipboardController::Session> ClipboardController::snapshot() {
  std::lock_guard lock(mu_);
  return active_;
}

bool ClipboardController::Enabled() { return snapshot().has_value(); }

uint64_t ClipboardController::Generation() {
  std::lock_guard lock(mu_);
  return generation_;
}

uint64_t ClipboardController::Sequence() {
  std::lock_guard lock(mu_);
  if (!active_) return withGeneration(generation_, 0);
  return withGeneration(active_->generation, active_->agent->Sequence());
}

bool ClipboardController::EventCurrent(const Event& event) {
  auto session = snapshot();
  if (!session || event.LocalSequence >> 32 != session->generation) return false;
  // Judged without its text: megabytes of it are not copied for that.
  const Event own{.Kind = event.Kind,
                  .Paths = event.Paths,
                  .Text = {},
                  .Marker = event.Marker,
                  .Bytes = event.Bytes,
                  .LocalSequence = event.LocalSequence & kLowHalf};
  return session->agent->EventCurrent(own);
}

Result<uint64_t> ClipboardController::WriteTextAtSequence(const Context& ctx, std::string_view text,
                                                          std::string_view marker, uint64_t expected) {
  auto session = snapshot();
  if (!session) return Error::of(ErrDisabled);
  if (expected >> 32 != session->generation) return Error(std::string(kErrStaleText));
  return withGeneration(session->generation,
                        TRY(session->agent->WriteTextExpecting(ctx, text, marker, expected & kLowHalf)));
}

Result<void> ClipboardController::WriteText(const Context& ctx, std::string_view text, std::string_view marker) {
  auto session = snapshot();
  if (!session) return Error::of(ErrDisabled);
  return session->agent->WriteText(ctx, text, marker);
}

Result<uint64_t> ClipboardController::WriteFiles(const Context& ctx, std::string_view kind,
                                                 const std::vector<std::string>& paths, std::string_view marker,
                                                 uint64_t expected) {
  auto session = snapshot();
  if (!session) return Error::of(ErrDisabled);
  if (expected >> 32 != session->generation) return Error(std::string(kErrStaleTransfer));
  return withGeneration(session->generation,
                        TRY(session->agent->WriteFiles(ctx, kind, paths, marker, expected & kLowHalf)));
}

Result<void> ClipboardController::WriteImageBytes(const Context& ctx, std::string_view bytes) {
  auto session = snapshot();
  if (!session) return Error::of(ErrDisabled);
  auto* images = dynamic_cast<clipboardadapter::ImageWriter*>(session->agent.get());
  if (images == nullptr) return Error(std::string(kErrNoImageWrites));
  return images->WriteImageBytes(ctx, bytes);
}

Result<void> ClipboardController::SetDiagnostics(bool on) {
  std::lock_guard lifecycle(lifecycle_);
  diagnostics_ = on;
  auto session = snapshot();
  if (!session) return ok();
  auto* switchable = dynamic_cast<clipboardadapter::DiagnosticsSwitch*>(session->agent.get());
  return switchable ? switchable->SetDiagnostics(on) : ok();
}

Result<void> ClipboardController::SetFileRenamePrompt(bool on) {
  std::lock_guard lifecycle(lifecycle_);
  if (auto session = snapshot()) {
    if (auto* prompt = dynamic_cast<clipboardadapter::FileRenamePromptSwitch*>(session->agent.get())) {
      TRY(prompt->SetFileRenamePrompt(on));
    }
  }
  renamePrompt_ = on;
  return ok();
}

Result<void> ClipboardController::Close() {
  std::lock_guard lifecycle(lifecycle_);
  {
    std::lock_guard lock(mu_);
    if (closed_) return ok();
  }
  Result<void> stopped = stopWorker();
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  forwarders_.waitAll();
  events_->close();
  return stopped;
}

void ClipboardController::emitLog(const std::string& level, const std::string& message) const {
  if (log_) log_(level, message);
}

}  // namespace vrel::engine
