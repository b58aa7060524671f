// The node as the user interface's hidden child: its start after the installation check,
// its line channel (commands in, events and standard-error lines out), restarts with a
// growing delay, and its end at shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/process.h"
#include "base/result.h"
#include "base/task.h"
#include "uinode/event_queue.h"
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
inline constexpr char kMsgInterfaceEventFromNode[] = "Événement réservé à l’interface ignoré dans la sortie du moteur : ";

enum class LogLevel { kInfo, kWarning, kError };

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
};

// A command: keys in byte order, so the line is the same for the same command.
using Command = std::map<std::string, json::Value>;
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
  // True when the whole line was written.
  bool send(const Command& command);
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
  int restartAttempts() const { return restartAttempts_; }
  uint64_t takeDroppedCount() { return queue_.takeDropped(); }
  pid_t nodePid() const;

 private:
  void fail(std::string_view message);
  void handleNodeStopped(std::string_view reason);
  void handleRestartNode();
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
  uint64_t generation_ = 0;
  int restartAttempts_ = 0;
  bool restartScheduled_ = false;
  bool shuttingDown_ = false;
  Timer restartTimer_;
  TaskLauncher tasks_;
};

}  // namespace vrel::uinode
