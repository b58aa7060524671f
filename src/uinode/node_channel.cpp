#include "uinode/node_channel.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/crash_facts.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/lines.h"
#include "base/utf8_path.h"
#include "installlayout/install_root.h"
#include "installlayout/payload_names.h"
#include "updatefeed/installation.h"

namespace vrel::uinode {
namespace {

constexpr char kInternalJsonFailure[] = R"({"event":"log","level":"error","message":"Internal JSON encoding failed"})";

bool isRegularFile(const std::string& path) {
  const auto facts = targetFacts(path);
  return facts && facts->kind == PathKind::kRegular;
}

std::string eventLine(std::string_view event, std::initializer_list<std::pair<std::string, std::string>> fields) {
  Command line{{"event", json::Value::string(std::string(event))}};
  for (const auto& [key, value] : fields) line[key] = json::Value::string(value);
  return mustJSON(line);
}

std::string logLine(std::string_view message) {
  return eventLine("log", {{"level", "error"}, {"message", std::string(message)}});
}

std::string streamName(bool isStderr) { return isStderr ? "sortie d’erreur" : "sortie standard"; }

// Waits until both readers of a run have queued their last line, or `limit` has passed: a
// process that the node started may still hold its streams open.
void awaitReaders(Channel<bool>& ended, Duration limit) {
  const Deadline until = Deadline::after(systemClock(), limit);
  for (int count = 0; count < 2;) {
    if (ended.tryReceive()) {
      ++count;
    } else if (waitFirst({&ended}, until) != 0) {
      return;
    }
  }
}

}  // namespace

Duration restartDelay(int attempt) {
  if (attempt < 1) attempt = 1;
  if (attempt > 6) return 10s;
  return std::min<Duration>(500ms * (1 << (attempt - 1)), 10s);
}

std::string delayText(Duration delay) {
  if (delay < 1s) return fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(delay).count());
}

std::string nodeComputerName(std::string_view hostName) {
  if (hostName.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return kDefaultComputerName;
  return std::string(hostName);
}

std::string mustJSON(const Command& command) {
  auto encoded = json::encode(command);
  return encoded ? *encoded : std::string(kInternalJsonFailure);
}

NodeChannel::NodeChannel(NodeChannelSettings settings, NodeChannelHost& host)
    : settings_(std::move(settings)),
      host_(host),
      tasks_([this](std::string_view name, std::string_view what) {
        host_.logFileOnly(LogLevel::kError, fmt::format("{}: {}", name, what));
      }) {}

NodeChannel::~NodeChannel() {
  restartTimer_.stop();
  readyTimer_.stop();
  std::shared_ptr<Process> node;
  std::shared_ptr<NodeInput> input;
  {
    std::lock_guard lock(writeMu_);
    node = std::move(node_);
    input = std::move(input_);
  }
  if (input) input->abort();
  if (node) {
    (void)node->kill();
    (void)node->wait();
    if (node->output() != nullptr) node->output()->close();
    if (node->errors() != nullptr) node->errors()->close();
  }
  tasks_.waitAll();
}

bool NodeChannel::running() const {
  std::lock_guard lock(writeMu_);
  return node_ != nullptr;
}

pid_t NodeChannel::nodePid() const {
  std::lock_guard lock(writeMu_);
  return node_ ? node_->pid() : 0;
}

void NodeChannel::fail(std::string_view message) {
  host_.appendLog(LogLevel::kError, message);
  host_.showStartFailure(message);
}

void NodeChannel::stopStarting(std::string_view message) {
  startsStopped_ = true;
  fail(message);
  giveUpHeldSettings();
}

void NodeChannel::giveUpHeldSettings() {
  if (heldSettings_.empty()) return;
  const std::vector<Command> lost = std::move(heldSettings_);
  heldSettings_.clear();
  host_.appendLog(LogLevel::kWarning, kMsgHeldSettingsLost);
  host_.settingsNotApplied(lost);
}

void NodeChannel::launchNode() {
  if (shuttingDown_ || running()) return;
  auto executable = settings_.executablePath();
  if (!executable) return stopStarting(kMsgNoExecutable);
  const std::string root = installlayout::InstallRootFromExecutable(*executable);
  if (!updatefeed::VerifyInstallation(settings_.update, root, settings_.productVersion)) {
    return stopStarting(kMsgIntegrity);
  }
  // Only the versioned programs are held to the signed inventory; an unversioned file beside
  // them would run unchecked, so it is never chosen.
  const std::string program = pathInFolder(root, installlayout::VersionedNode(settings_.productVersion));
  if (!isRegularFile(program)) return stopStarting(kMsgNodeMissing);

  auto base = settings_.localAppData ? settings_.localAppData() : Result<std::string>(Error("no folder"));
  const std::string dataDir = pathInFolder(base && !base->empty() ? *base : root, kFolderName);
  (void)makeFolders(dataDir, 0700);
  ProcessOptions options{
      .program = program,
      .args = {"--data-dir", dataDir, "--name", nodeComputerName(settings_.hostName ? settings_.hostName() : ""),
               "--platform", "windows", "--parent-pid", std::to_string(currentProcessId())},
      .input = Stdio::kPipe,
      .output = Stdio::kPipe,
      .errors = Stdio::kPipe,
  };
  const std::string agent = pathInFolder(root, installlayout::VersionedClipboardAgent(settings_.productVersion));
  if (isRegularFile(agent)) {
    options.args.insert(options.args.end(), {"--clipboard-agent", agent});
  } else {
    host_.appendLog(LogLevel::kWarning, kMsgNoAgent);
  }

  auto started = Process::start(options);
  if (!started) {
    if (started.error().is(ErrPipeFailed)) return stopStarting(kMsgNoPipe);
    fail(kMsgStartFailed + started.error().cleaned());
    scheduleNodeRestart("échec de démarrage");
    return;
  }
  auto node = std::make_shared<Process>(std::move(*started));
  auto input = std::make_shared<NodeInput>(*node->input(), settings_.inputQueueBytes);
  const uint64_t generation = ++generation_;
  {
    std::lock_guard lock(writeMu_);
    node_ = node;
    input_ = input;
  }
  restartScheduled_ = false;
  ready_ = false;
  inputStalled_ = false;
  refusalLogged_ = false;
  readyTimer_ = Timer(*settings_.clock, settings_.clock->now() + settings_.readyWait,
                      [this, generation] { enqueueJSON(generation, eventLine("node_not_ready", {})); });
  // The process holds the pipe the input writes to: the task keeps it as long as it runs.
  tasks_.launch("node stdin", [this, generation, node, input] { writeInput(generation, *input); });
  auto readersEnded = std::make_shared<Channel<bool>>(2);
  tasks_.launch("node stdout", [this, generation, node, readersEnded] {
    scanPipe(generation, *node->output(), false);
    readersEnded->trySend(true);
  });
  tasks_.launch("node stderr", [this, generation, node, readersEnded] {
    scanPipe(generation, *node->errors(), true);
    readersEnded->trySend(true);
  });
  tasks_.launch("node wait", [this, generation, node, readersEnded] { waitForNode(generation, node, *readersEnded); });
  host_.appendLog(LogLevel::kInfo, kMsgStarted);
}

void NodeChannel::queueLog(uint64_t generation, std::string_view message) { enqueueJSON(generation, logLine(message)); }

void NodeChannel::writeInput(uint64_t generation, NodeInput& input) {
  NodeInput::Watch watch{
      .clock = settings_.clock,
      .stallWait = settings_.stallWait,
      .stalled = [this, generation] { enqueueJSON(generation, eventLine("node_input_stalled", {})); },
      .resumed = [this, generation] { enqueueJSON(generation, eventLine("node_input_resumed", {})); },
      .failed = [this, generation](const Error&) { queueLog(generation, kMsgWriteFailed); },
  };
  input.run(watch);
}

void NodeChannel::scanPipe(uint64_t generation, PipeReader& stream, bool isStderr) {
  try {
    LineReader lines(stream, kMaxNodeLineBytes, kReaderStartBytes);
    for (;;) {
      auto line = lines.next();
      if (line) {
        if (isStderr) {
          enqueueJSON(generation, logLine(*line));
        } else {
          put(generation, *line, true);
        }
        continue;
      }
      if (line.error().is(kEndOfStream) || line.error().is(kClosed)) return;
      if (line.error().is(ErrLineTooLong)) {
        // Reading must go on: a node whose output is no longer read blocks on its writes.
        queueLog(generation, "Ligne du moteur trop longue ignorée (" + streamName(isStderr) + ")");
        if (lines.skipOverlongLine()) continue;
        line = lines.next();  // the read error that ended the skip
        if (line.error().is(kEndOfStream) || line.error().is(kClosed)) return;
      }
      queueLog(generation, "Lecture du moteur interrompue (" + streamName(isStderr) + ") : " + line.error().cleaned());
      return;
    }
  } catch (...) {
    const std::string report = host_.writeCrashReport("windows_ui_pipe_reader", failureText(std::current_exception()));
    queueLog(generation, "Lecture du moteur récupérée; rapport : " + report);
  }
}

void NodeChannel::waitForNode(uint64_t generation, const std::shared_ptr<Process>& node, Channel<bool>& readersEnded) {
  try {
    auto status = node->wait();
    // The end is told after the last lines the node wrote, which the readers may still be
    // queueing: its "fatal" before "node_stopped", never a late "engine_ready" after it.
    awaitReaders(readersEnded, settings_.outputDrainWait);
    if (!status) {
      enqueueJSON(generation, eventLine("node_stopped", {{"reason", status.error().cleaned()}}));
    } else if (!status->success()) {
      enqueueJSON(generation, eventLine("node_stopped", {{"reason", status->text()}}));
    } else {
      enqueueJSON(generation, eventLine("node_stopped", {}));
    }
  } catch (...) {
    const std::string report = host_.writeCrashReport("windows_ui_node_wait", failureText(std::current_exception()));
    queueLog(generation, "Surveillance du moteur récupérée; rapport : " + report);
  }
}

void NodeChannel::enqueueJSON(uint64_t generation, std::string_view line) { put(generation, line, false); }

void NodeChannel::put(uint64_t generation, std::string_view line, bool fromNode) {
  if (queue_.tryPut(generation, line, fromNode)) {
    host_.wakeMainThread();
  } else {
    host_.logFileOnly(LogLevel::kError, kMsgQueueFull);
  }
}

void NodeChannel::drainEngineEvents(const std::function<void(std::string_view line)>& handle) {
  queue_.drain(generation_, [&](const QueuedEngineEvent& queued) {
    const std::string_view line = queued.line;
    auto parsed = json::parse(line, json::Mode{});
    const json::Value* event = parsed ? parsed->find("event") : nullptr;
    const std::string name = event != nullptr && event->asString() != nullptr ? *event->asString() : "";
    if (queued.fromNode && interfaceOnlyEvent(name)) {
      return host_.logFileOnly(LogLevel::kWarning, kMsgInterfaceEventFromNode + name);
    }
    if (name == "node_input_stalled" || name == "node_input_resumed" || name == "node_not_ready") {
      return handleChannelEvent(name);
    }
    handle(line);
    if (name == "restart_node") return handleRestartNode();
    if (name == "engine_ready" && running()) {
      // Only a node that still runs starts the delays again. No restart is pending while it
      // runs; the readiness of a run that has ended (its streams held open past the wait for
      // them) leaves that run's restart as it is.
      handleEngineReady();
    } else if (name == "node_stopped") {
      const json::Value* reason = parsed->find("reason");
      handleNodeStopped(reason != nullptr && reason->asString() != nullptr ? *reason->asString() : "");
    }
  });
}

void NodeChannel::handleChannelEvent(std::string_view name) {
  if (shuttingDown_ || !running()) return;
  if (name == "node_input_stalled" && !inputStalled_) {
    inputStalled_ = true;
    host_.appendLog(LogLevel::kWarning, kMsgNodeStalled);
    host_.setStatus(kMsgNodeStalled);
  } else if (name == "node_input_resumed" && inputStalled_) {
    inputStalled_ = false;
    host_.appendLog(LogLevel::kInfo, kMsgNodeResponding);
    host_.setStatus(kMsgNodeResponding);
  } else if (name == "node_not_ready" && !ready_) {
    host_.appendLog(LogLevel::kWarning, kMsgNodeNotReady);
    host_.setStatus(kMsgNodeNotReady);
  }
}

void NodeChannel::handleEngineReady() {
  restartAttempts_ = 0;
  ready_ = true;
  readyTimer_.stop();
  // Settings the person changed while no node ran, in the order they were made.
  std::vector<Command> held = std::move(heldSettings_);
  heldSettings_.clear();
  for (const Command& command : held) {
    if (auto sent = send(command); !sent && sent.error().is(ErrNodeBusy)) heldSettings_.push_back(command);
  }
}

void NodeChannel::clearNode() {
  std::shared_ptr<Process> node;
  std::shared_ptr<NodeInput> input;
  {
    std::lock_guard lock(writeMu_);
    node = std::move(node_);
    input = std::move(input_);
  }
  readyTimer_.stop();
  ready_ = false;
  inputStalled_ = false;
  // The process has ended: its input goes now, with what still waited for it, its output
  // pipes once the readers have read what it left in them.
  if (input) input->abort();
}

void NodeChannel::handleNodeStopped(std::string_view reason) {
  clearNode();
  if (shuttingDown_) return;
  const std::string why = reason.empty() ? "arrêt inattendu" : std::string(reason);
  host_.appendLog(LogLevel::kError, "Le moteur s’est arrêté (" + why + ")");
  host_.setStatus(kMsgStoppedStatus);
  scheduleNodeRestart(why);
}

void NodeChannel::handleRestartNode() {
  if (shuttingDown_ || running()) return;
  restartScheduled_ = false;
  launchNode();
}

// A node that keeps ending is told once it is restarted the third time within the window,
// and at every restart after while the loop lasts.
void NodeChannel::noteRestart() {
  const MonoTime now = settings_.clock->now();
  restarts_.push_back(now);
  while (!restarts_.empty() && now - restarts_.front() > settings_.crashLoopWindow) restarts_.pop_front();
  if (restarts_.size() < 3) return;
  host_.appendLog(LogLevel::kError, kMsgNodeCrashLoop);
  host_.setStatus(kMsgNodeCrashLoop);
  // Restarts go on, but what the person set meanwhile is not left waiting on a node that
  // keeps failing: it goes back, and they are told.
  giveUpHeldSettings();
}

void NodeChannel::scheduleNodeRestart(std::string_view reason) {
  if (shuttingDown_ || restartScheduled_ || running()) return;
  noteRestart();
  const Duration delay = restartDelay(++restartAttempts_);
  restartScheduled_ = true;
  host_.appendLog(LogLevel::kWarning,
                  fmt::format("Redémarrage automatique du moteur dans {} ({})", delayText(delay), reason));
  const uint64_t generation = generation_;
  restartTimer_ = Timer(*settings_.clock, settings_.clock->now() + delay,
                        [this, generation] { enqueueJSON(generation, eventLine("restart_node", {})); });
}

bool interfaceOnlyEvent(std::string_view name) {
  static constexpr std::string_view kOwn[] = {"node_stopped",          "restart_node",        "update_check_result",
                                              "update_download_result", "diagnostic_finished", "diagnostic_recording_failed",
                                              "node_input_stalled",     "node_input_resumed",  "node_not_ready"};
  return std::ranges::find(kOwn, name) != std::end(kOwn);
}

Result<std::string> commandLine(const Command& command) {
  std::string line = TRY(json::encode(command));
  line += '\n';
  return line;
}

void NodeChannel::forgetHeldKeys(const Command& command) {
  for (Command& held : heldSettings_) {
    for (const auto& [key, value] : command) {
      if (key != "command") held.erase(key);
    }
  }
  std::erase_if(heldSettings_, [](const Command& held) { return held.size() <= 1; });
}

void NodeChannel::holdSetting(const Command& command) {
  forgetHeldKeys(command);
  heldSettings_.push_back(command);
  host_.appendLog(LogLevel::kInfo, kMsgSettingHeld);
}

Result<void> NodeChannel::send(const Command& command) {
  if (shuttingDown_) return Error::of(ErrNoNode);
  const std::string line = TRY(commandLine(command));
  if (line.size() > kMaxNodeLineBytes) {
    // The node ends on a line over its limit; the command is refused instead.
    host_.appendLog(LogLevel::kError, kMsgCommandTooLong);
    return Error::of(ErrCommandTooLong);
  }
  auto name = command.find("command");
  const bool setting = name != command.end() && name->second.asString() != nullptr &&
                       *name->second.asString() == "set_config";
  std::shared_ptr<NodeInput> input;
  {
    std::lock_guard lock(writeMu_);
    input = input_;
  }
  if (!input || input->ended()) {
    // A setting waits for the next run, when there is one.
    if (!setting) return Error::of(ErrNoNode);
    if (startsStopped_) return Error::of(ErrNodeStopped);
    holdSetting(command);
    return ok();
  }
  if (!input->tryPut(line)) {
    if (!refusalLogged_) host_.appendLog(LogLevel::kError, kMsgNodeBusy);
    refusalLogged_ = true;
    host_.setStatus(kMsgNodeBusy);
    return Error::of(ErrNodeBusy);
  }
  refusalLogged_ = false;
  // A newer value of a held setting wins over it.
  if (setting) forgetHeldKeys(command);
  return ok();
}

void NodeChannel::shutdown(std::string_view releasePeerId) {
  if (shuttingDown_) return;
  shuttingDown_ = true;
  restartTimer_.stop();
  readyTimer_.stop();
  std::shared_ptr<Process> node;
  std::shared_ptr<NodeInput> input;
  {
    std::lock_guard lock(writeMu_);
    node = node_;
    input = input_;
  }
  if (input) {
    // The last words pass whatever waits before them; the input closes once they are written.
    for (const Command& last : {Command{{"command", json::Value::string("release_all")},
                                        {"peer_id", json::Value::string(std::string(releasePeerId))}},
                                Command{{"command", json::Value::string("shutdown")}}}) {
      if (auto line = commandLine(last)) input->tryPut(std::move(*line), true);
    }
    input->finish();
  }
  if (!node) return;
  if (node->wait(Deadline::after(systemClock(), settings_.endWait))) return;
  // A node that took nothing may leave its writer waiting on a full pipe: that write ends too.
  (void)node->kill();
  if (input) input->abort();
  (void)node->wait(Deadline::after(systemClock(), settings_.killWait));
}

}  // namespace vrel::uinode
