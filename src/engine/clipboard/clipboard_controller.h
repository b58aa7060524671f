// The engine's single handle on the local clipboard: switches the clipboard worker (one agent
// process) on and off, gives every started worker a new generation so that events and writes of
// an earlier worker are recognised, forwards the workers' changes into one queue that outlives
// restarts, and offers the writes that put content on the clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/result.h"
#include "base/task.h"
#include "clipboardadapter/event.h"
#include "clipboardadapter/external_agent.h"
#include "clipboardadapter/worker.h"
#include "engine/core/features.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

// Every write while no worker runs.
inline constexpr ErrorKind ErrDisabled{"presse-papiers partagé désactivé"};
inline constexpr std::string_view kErrControllerClosed = "clipboard controller closed";
inline constexpr std::string_view kErrStaleText = "texte antérieur à la réactivation du presse-papiers";
inline constexpr std::string_view kErrStaleTransfer = "transfert antérieur à la réactivation du presse-papiers";
inline constexpr std::string_view kErrNoImageWrites = "image history unsupported by clipboard agent";
inline constexpr std::string_view kLogRenamePromptUnavailable = "Renommage au collage indisponible : ";

class ClipboardController final : public ClipboardSwitches {
 public:
  using StartWorker = std::function<Result<std::shared_ptr<clipboardadapter::NativeWorker>>()>;
  struct Created;

  // Starts the agent at `agentPath` when `on`; the controller comes back also when that first
  // start fails, switched off, with the start's error beside it.
  static Created NewController(std::string agentPath, bool on, clipboardadapter::AgentLogFunc log,
                               std::vector<clipboardadapter::DiagnosticFunc> diagnostics,
                               clipboardadapter::AgentTimings timings = {});
  // The same over any way of starting a worker.
  static Created NewController(StartWorker start, bool on, clipboardadapter::AgentLogFunc log);

  ClipboardController(const ClipboardController&) = delete;
  ClipboardController& operator=(const ClipboardController&) = delete;
  ~ClipboardController() override;

  // On starts a worker when none runs, and never replaces a running one, dead or alive; off
  // stops the running one.
  Result<void> SetEnabled(bool on) override;
  // A worker session is active, also when its agent has died.
  bool Enabled() override;
  Result<void> SetFileRenamePrompt(bool on) override;
  Result<void> SetDiagnostics(bool on) override;
  // Stops the worker, waits for the forwarding and closes the event queue; final.
  Result<void> Close() override;

  // Every worker's changes, their sequences carrying the worker's generation.
  std::shared_ptr<Channel<clipboardadapter::Event>> Events() const { return events_; }
  uint64_t Generation();
  // The expected sequence of a later WriteFiles: the generation in the upper half, the running
  // worker's clipboard sequence in the lower.
  uint64_t Sequence();
  // The event belongs to the running worker and that worker counts it as current.
  bool EventCurrent(const clipboardadapter::Event& event);

  Result<void> WriteText(const Context& ctx, std::string_view text, std::string_view marker);
  // A received text, which must find the clipboard as it was at `expected` (a Sequence()). The
  // expected writes return the sequence they left, in the form of Sequence().
  Result<uint64_t> WriteTextAtSequence(const Context& ctx, std::string_view text, std::string_view marker,
                                       uint64_t expected);
  Result<uint64_t> WriteFiles(const Context& ctx, std::string_view kind, const std::vector<std::string>& paths,
                              std::string_view marker, uint64_t expected);
  Result<void> WriteImageBytes(const Context& ctx, std::string_view bytes);

 private:
  struct Session {
    std::shared_ptr<clipboardadapter::NativeWorker> agent;
    uint64_t generation = 0;
    std::shared_ptr<CancelSource> stop;  // ends the session's forwarding
  };

  ClipboardController(StartWorker start, clipboardadapter::AgentLogFunc log);
  std::optional<Session> snapshot();
  // The caller holds lifecycle_.
  Result<void> stopWorker();
  void forward(Session session);
  void emitLog(const std::string& level, const std::string& message) const;

  const StartWorker start_;
  const clipboardadapter::AgentLogFunc log_;
  std::shared_ptr<Channel<clipboardadapter::Event>> events_;

  RankedMutex lifecycle_{LockRank::kClipboardLifecycle};
  // Under lifecycle_.
  bool renamePrompt_ = false;
  bool diagnostics_ = false;
  std::shared_ptr<clipboardadapter::NativeWorker> retiring_;  // a stopped worker whose close failed

  RankedMutex mu_{LockRank::kClipboardController};
  // Under mu_.
  std::optional<Session> active_;
  uint64_t generation_ = 0;
  bool closed_ = false;

  // The forwarding tasks, one per started worker; last, so it waits before the rest goes.
  TaskLauncher forwarders_;
};

struct ClipboardController::Created {
  std::unique_ptr<ClipboardController> controller;
  Result<void> started;  // the first switching on
};

}  // namespace vrel::engine
