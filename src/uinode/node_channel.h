// The node as the user interface's hidden child: its start after the installation check,
// its line channel (commands in, events and standard-error lines out), restarts with a
// growing delay, and its end at shutdown.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/process.h"
#include "base/result.h"
#include "base/task.h"
#include "uinode/event_queue.h"
#include "uinode/node_input.h"
#include "updatefeed/settings.h"

namespace vrel::uinode {

// The node's own limit for a command line, line feed included.
inline constexpr size_t kMaxNodeLineBytes = 524'288;
inline constexpr size_t kReaderStartBytes = 4096;

inline constexpr char kFolderName[] = "Vrel Fernlink";
inline constexpr char kDefaultComputerName[] = "PC Windows";

inline constexpr char kMsgNoExecutable[] = "Chemin de l’application introuvable";
inline constexpr char kMsgIntegrity[] = "Intégrité de l’installation refusée. Réinstallez le paquet signé Vrel Dariro.";
inline constexpr char kMsgNodeMissing[] = "Le moteur Vrel Dariro est absent du dossier de l’application";
inline constexpr char kMsgNoAgent[] = "Helper presse-papiers absent : texte distant désactivé";
inline constexpr char kMsgNoPipe[] = "Canal interne impossible";
inline constexpr char kMsgStartFailed[] = "Démarrage du moteur impossible : ";
inline constexpr char kMsgStarted[] = "Moteur lancé — recherche automatique du Mac et du PC";
inline constexpr char kMsgQueueFull[] = "File de messages interne saturée";
inline constexpr char kMsgWriteFailed[] = "Communication interne interrompue";
inline constexpr char kMsgCommandTooLong[] = "Commande trop longue pour le moteur";
inline constexpr char kMsgStoppedStatus[] = "Moteur arrêté — redémarrage automatique…";
inline constexpr char kMsgNodeBusy[] = "Le moteur ne répond pas — commande non transmise, réessaie dans un instant";
inline constexpr char kMsgNodeStalled[] = "Le moteur ne répond plus — ses commandes sont en attente…";
inline constexpr char kMsgNodeResponding[] = "Le moteur répond de nouveau";
inline constexpr char kMsgNodeNotReady[] = "Le moteur tarde à démarrer — consulte la console";
inline constexpr char kMsgNodeCrashLoop[] = "Le moteur s’arrête sans cesse — consulte la console";
inline constexpr char kMsgSettingHeld[] = "Réglage mis en attente : il sera transmis au moteur dès son redémarrage";
inline constexpr char kMsgHeldSettingsLost[] = "Réglages en attente abandonnés : le moteur ne redémarre pas";

// Why a command was not sent: no node runs; none will run again (its start failed for good);
// the node takes nothing and its queue is full; the line is past the node's limit.
inline constexpr ErrorKind ErrNoNode{"no node runs"};
inline constexpr ErrorKind ErrNodeStopped{"the node will not start again"};
inline constexpr ErrorKind ErrNodeBusy{"the node takes no command"};
inline constexpr ErrorKind ErrCommandTooLong{"command line over the node's limit"};
inline constexpr char kMsgInterfaceEventFromNode[] = "Événement réservé à l’interface ignoré dans la sortie du moteur : ";

enum class LogLevel { kInfo, kWarning, kError };

// A command: keys in byte order, so the line is the same for the same command.
using Command = std::map<std::string, json::Value>;

// What the channel needs of the rest of the user interface.
class NodeChannelHost {
 public:
  virtual ~NodeChannelHost() = default;
  // Posts the engine-event message to the main window; any thread.
  virtual void wakeMainThread() = 0;
  // The start-failure status and its warning box; main thread.
  virtual void showStartFailure(std::string_view message) = 0;
  // The stopped status; main thread.
  virtual void setStatus(std::string_view status) = 0;
  virtual void appendLog(LogLevel level, std::string_view message) = 0;
  // Any thread; the console is not touched.
  virtual void logFileOnly(LogLevel level, std::string_view message) = 0;
  // Any thread; the report's path or the text saying why there is none.
  virtual std::string writeCrashReport(std::string_view component, std::string_view failure) = 0;
  // Settings held for a node that will not run (its start failed for good, or it ends in a
  // loop) are given up: they were never applied. Main thread; once per give-up.
  virtual void settingsNotApplied(const std::vector<Command>& lost) = 0;
};

struct NodeChannelSettings {
  updatefeed::UpdateSettings update{};  // the keys the installation check trusts
  std::string productVersion{};
  std::function<Result<std::string>()> executablePath = vrel::executablePath;
  std::function<Result<std::string>()> localAppData;  // the local application-data folder
  std::function<std::string()> hostName;              // as the system gives it
  const Clock* clock = &systemClock();                // restart delays
  // Shutdown's waits for the node to end after its input is closed, then after the kill.
  Duration endWait = 2200ms;
  Duration killWait = 1s;
  // How long the node's end waits for its last output lines to be read.
  Duration outputDrainWait = 2s;
  // A command the node has not taken after stallWait, and a run not ready after readyWait,
  // are told on the status line; so is a third restart within crashLoopWindow.
  Duration stallWait = 5s;
  Duration readyWait = 20s;
  Duration crashLoopWindow = 60s;
  size_t inputQueueBytes = kNodeInputQueueBytes;
};

// The command as written to the node, its line feed included.
Result<std::string> commandLine(const Command& command);

// Restart delay after `attempt` restarts since the last "engine_ready": 0.5 s doubling, at most 10 s.
Duration restartDelay(int attempt);
// "500ms", "1s", "10s".
std::string delayText(Duration delay);
// The computer's name for the node: "PC Windows" for an empty or blank host name.
std::string nodeComputerName(std::string_view hostName);
// Events only the interface's own tasks make ("node_stopped", the update and diagnostics
// results...): one on the node's output is dropped, never acted on.
bool interfaceOnlyEvent(std::string_view name);
// The compact JSON of `command`, or the fixed internal-failure log line.
std::string mustJSON(const Command& command);

class NodeChannel {
 public:
  NodeChannel(NodeChannelSettings settings, NodeChannelHost& host);
  NodeChannel(const NodeChannel&) = delete;
  NodeChannel& operator=(const NodeChannel&) = delete;
  // Ends a node still running and waits for the background tasks.
  ~NodeChannel();

  void launchNode();
  // Queues the command for the run's writer; never blocks. A "set_config" while no node runs
  // is held, merged with those held before, and sent once the next run is ready; once the
  // starts have stopped for good it is refused (ErrNodeStopped).
  Result<void> send(const Command& command);
  // Any thread; never blocks.
  void enqueueJSON(uint64_t generation, std::string_view line);
  // Main thread: every line of the current run (and of generation 0) to `handle`. The
  // channel's own events act here too, after reaching `handle`: "node_stopped",
  // "restart_node" and "engine_ready".
  void drainEngineEvents(const std::function<void(std::string_view line)>& handle);
  void scheduleNodeRestart(std::string_view reason);
  // `releasePeerId`: the peer whose held keys and buttons the node must let go.
  void shutdown(std::string_view releasePeerId);

  uint64_t generation() const { return generation_; }
  bool running() const;
  bool restartScheduled() const { return restartScheduled_; }
  bool shuttingDown() const { return shuttingDown_; }
  // The current run has reported "engine_ready".
  bool ready() const { return ready_; }
  size_t heldSettings() const { return heldSettings_.size(); }
  int restartAttempts() const { return restartAttempts_; }
  uint64_t takeDroppedCount() { return queue_.takeDropped(); }
  pid_t nodePid() const;

 private:
  void fail(std::string_view message);
  // A start failure after which no start follows: what was held for the node is given up.
  void stopStarting(std::string_view message);
  void giveUpHeldSettings();
  void handleNodeStopped(std::string_view reason);
  void handleRestartNode();
  void handleChannelEvent(std::string_view name);
  void handleEngineReady();
  void noteRestart();
  void holdSetting(const Command& command);
  void forgetHeldKeys(const Command& command);
  void writeInput(uint64_t generation, NodeInput& input);
  void clearNode();
  void scanPipe(uint64_t generation, PipeReader& stream, bool isStderr);
  void waitForNode(uint64_t generation, const std::shared_ptr<Process>& node, Channel<bool>& readersEnded);
  void queueLog(uint64_t generation, std::string_view message);
  void put(uint64_t generation, std::string_view line, bool fromNode);

  NodeChannelSettings settings_;
  NodeChannelHost& host_;
  EngineEventQueue queue_;
  mutable std::mutex writeMu_;
  std::shared_ptr<Process> node_;  // absent when no node runs; set and cleared under writeMu_
  std::shared_ptr<NodeInput> input_;  // the run's queue of command lines, as node_
  uint64_t generation_ = 0;
  int restartAttempts_ = 0;
  bool restartScheduled_ = false;
  bool shuttingDown_ = false;
  bool ready_ = false;
  bool startsStopped_ = false;   // a start failed in a way no restart mends
  bool inputStalled_ = false;    // the status line says the node takes nothing
  bool refusalLogged_ = false;   // since the last command the node's queue took
  std::deque<MonoTime> restarts_;  // within the crash-loop window
  std::vector<Command> heldSettings_;  // "set_config" commands for the next run, in order
  Timer restartTimer_;
  Timer readyTimer_;
  TaskLauncher tasks_;
};

}  // namespace vrel::uinode
