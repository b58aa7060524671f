// The first-run guide inside the engine: its markers, its page written under the emit lock, the
// three commands of its pages and the failures it shows.
#include <algorithm>
#include <cstdio>

#include "base/fd.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/utf8_path.h"
#include "engine/engine.h"
#include "engine/guide/first_run.h"

namespace vrel::engine {
namespace {

Result<bool> markerExists(const std::string& path) {
  auto facts = pathFacts(path);
  if (facts) return true;
  if (facts.error().is(kNotExist)) return false;
  return facts.error();
}

Result<void> renameMarker(const std::string& from, const std::string& to) { return renameFile(from, to); }

Command uiCommand(std::string name, std::string peerID) {
  Command c;
  c.Command = std::move(name);
  c.PeerID = std::move(peerID);
  return c;
}

}  // namespace

Result<void> Engine::openFirstRun() {
  const std::string& folder = config_.DataDirectory;
  if (TRY(markerExists(pathText(utf8Path(folder) / kFirstRunFinished)))) return ok();
  const std::string started = pathText(utf8Path(folder) / kFirstRunStarted);
  if (!TRY(markerExists(started))) {
    // An installation that has shared before needs no guide.
    if (!store_->Pairs().empty() || store_->Configuration().LastSharing) return ok();
    TRY(createExclusive(started, "", 0600));
  }
  std::lock_guard lock(emitMu_);
  firstRun_ = FirstRun{};
  firstRun_.enabled = true;
  return ok();
}

void Engine::emitGuideLocked() {
  GuideView page = firstRun_.view();
  if (firstRun_.last == page) return;
  // Straight to the output: the caller already holds the emit lock.
  config_.Emit(Event{{"event", ev::text("first_run")}, {"guide", guideJson(page)}});
  firstRun_.last = std::move(page);
}

Result<void> Engine::firstRunCommand(const Command& command) {
  if (command.Command == "first_run_finish") return finishFirstRun();
  const bool pairing = command.Command == "first_run_pair";
  {
    std::lock_guard lock(emitMu_);
    if (!firstRun_.enabled) return ok();
    const GuideView page = firstRun_.view();
    const bool offered =
        std::ranges::any_of(page.Peers, [&](const GuideChoice& choice) { return choice.ID == command.PeerID; });
    if (page.Action != command.Command || !offered || (!pairing && !validEdge(command.Edge))) {
      return Error(std::string(kErrGuideChoice));
    }
    firstRun_.peerID = command.PeerID;
    firstRun_.problem.clear();
    firstRun_.pending = pairing ? "pair" : "start";
    if (!pairing) firstRun_.edge = command.Edge;
    emitGuideLocked();
  }
  // Handle emits events of its own, so the emit lock is not held here.
  if (pairing) return Handle(uiCommand("pair", command.PeerID));

  Command edge = uiCommand("set_config", "");
  edge.Edge = command.Edge;
  if (auto set = Handle(edge); !set) return guideStartError(set.error());
  Command start = uiCommand("start", command.PeerID);
  start.Controller = "local";
  start.Edge = command.Edge;
  if (auto started = Handle(start); !started) return guideStartError(started.error());
  return ok();
}

Result<void> Engine::finishFirstRun() {
  {
    std::lock_guard lock(emitMu_);
    if (!firstRun_.enabled) return ok();
  }
  const std::string& folder = config_.DataDirectory;
  auto renamed =
      renameMarker(pathText(utf8Path(folder) / kFirstRunStarted), pathText(utf8Path(folder) / kFirstRunFinished));
  std::lock_guard lock(emitMu_);
  if (!renamed) {
    firstRun_.problem = kGuideFinishFailed;
    emitGuideLocked();
    return renamed.error();
  }
  firstRun_.enabled = false;
  config_.Emit(Event{{"event", ev::text("first_run")}, {"guide", json::Value()}});
  return ok();
}

Error Engine::guideStartError(const Error& error) {
  std::lock_guard lock(emitMu_);
  if (firstRun_.enabled) {
    firstRun_.pending.clear();
    firstRun_.problem = safeReason(error);
    emitGuideLocked();
  }
  return error;
}

void Engine::guideConnectionFailure(uint64_t generation, std::string_view peerID, std::string_view edge,
                                    const Error& error, const ScreenLayout& layout) {
  std::lock_guard intent(sourceIntentMu_);
  if (!sourceIntentCurrentLocked(generation, peerID, edge, layout)) return;
  std::lock_guard lock(emitMu_);
  if (!firstRun_.enabled || firstRun_.crossed) return;
  firstRun_.session = "reconnecting";
  firstRun_.problem = connectionProblem(error);
  emitGuideLocked();
}

}  // namespace vrel::engine
