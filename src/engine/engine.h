// The engine owns all of the node's state: identity, store, input adapter, discovery, the
// local-network listener and the sharing session. The node builds it once with New, runs it
// with Run until the stop context ends or a long-running task ends, and then calls Close.
//
// Engine's members are spread over one folder per area:
//   core/      construction, Run and Close, events and the snapshot, the lock order, tasks,
//              start-up settings and the data folder's migration
//   commands/  the user interface's commands and their dispatch; the command channel between nodes
//   pairing/   pairing by code, and the listener that admits connections and routes their channels
//   sessions/  the single session slot, the gates that input and the clipboard pass, session commands
//   source/    sending this computer's pointer and keyboard: the intent, its reconnection loop,
//              one attempt, forwarding
//   target/    receiving a peer's pointer and keyboard
//   settings/  settings and their binding to the running parts, the screen layout and its
//              changes, screen profiles
//   keyboard/  keyboard devices, their state and negotiation with a peer, the key pipeline
//   group/     the group layout file and its members, the group session, its links to the
//              members and the relay of the clipboard between them
//   workshop/  the keyboard workshop: keyboard commands, the peers' keyboard requests, the
//              capture and preview of keys, saves of this node's keyboard and its library
//   guide/     the first-run guide, and start-up sharing with the plan it resumes
//   clipboard/ the clipboard controller over the clipboard agent, the agent at start-up, the
//              clipboard's flow to the peer and the text received from it
//   transfer/  which clipboard transfers are current: starting, cancelling and replacing them;
//              bulk sends with their options, confirmation and progress events; bulk content
//              received, the receive folders with their quota, and file drops
//   history/   the clipboard history: which copies are recorded, its hourly expiry, its list,
//              and an entry put back on the clipboard
//   drag/      native drags of files to the driven computer: the user interface's drag
//              commands, the offer between nodes, the items' reception, the entry on the target
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter/capabilities.h"
#include "adapter/mouse.h"
#include "base/channel.h"
#include "base/context.h"
#include "base/result.h"
#include "base/task.h"
#include "command/request.h"
#include "discovery/manager.h"
#include "clipboardadapter/event.h"
#include "clipboardhistory/history.h"
#include "clipboardproto/bulk_options.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/update.h"
#include "engine/clipboard/clipboard_controller.h"
#include "engine/clipboard/clipboard_echo.h"
#include "engine/commands/command.h"
#include "engine/core/config.h"
#include "engine/core/event.h"
#include "engine/core/features.h"
#include "engine/core/lock_order.h"
#include "engine/drag/native_drag.h"
#include "engine/group/group_attempt.h"
#include "engine/group/group_link.h"
#include "engine/guide/first_run.h"
#include "engine/keyboard/keyboard_state.h"
#include "engine/pairing/channels.h"
#include "engine/pairing/refusal_log.h"
#include "engine/sessions/session_slot.h"
#include "engine/source/source_attempt.h"
#include "engine/source/source_intent.h"
#include "engine/transfer/clipboard_transfers.h"
#include "engine/transfer/file_transfers.h"
#include "engine/transfer/receive_space.h"
#include "engine/transfer/transfer_progress.h"
#include "engine/workshop/workshop_capture.h"
#include "engine/workshop/workshop_state.h"
#include "identity/identity.h"
#include "net/tcp.h"
#include "netguard/netguard.h"
#include "pairing/exchange.h"
#include "store/store.h"
#include "vault/vault.h"

namespace vrel::engine {

struct PeerDial;

inline constexpr Duration kCloseWait = 3s;
// Discovery changes within this time share one snapshot.
inline constexpr Duration kPeerSnapshotDelay = 100ms;
inline constexpr std::string_view kGroupName = "Groupe d’ordinateurs";

// The error's text for users and logs: a file or link error as its operation and cause, line
// breaks as blanks, at most 240 characters.
std::string safeReason(const Error& err);
// What a peer is told of a refusal: the cleaned reason (no local path, which names the user),
// keeping the error's kinds.
Error peerRefusal(const Error& err);

// True when `usage` is the sharing hotkey `hotkey` and no modifier key is held.
bool plainSharingHotkey(uint16_t usage, std::string_view hotkey, const std::map<uint16_t, bool>& held);

// The host part of "host:port"; empty when the address does not split.
std::string peerHost(std::string_view address);

// Removes what a node killed in the middle of a save or a reception left in `dataDirectory`:
// the temporary files of its own files' saves (screen profiles, group layout, clipboard
// history) and the staging folders of the receive folders. For the start, before anything
// saves or receives; state.json and identity.json are cleaned as they are opened.
void removeCrashLeftovers(const std::string& dataDirectory);

class Engine {
 public:
  static Result<std::unique_ptr<Engine>> New(Config config);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Releases what Run did not (an engine that never ran) and waits for its tasks.
  ~Engine();

  // Blocks until the engine stops; called once.
  Result<void> Run(const Context& stop);
  // Carries out one command of the user interface; the error's text is what the user sees.
  // Two calls may run at once: the drag-target commands bypass the dispatcher's queue.
  Result<void> Handle(const Command& command);
  // Cancels the engine and waits up to kCloseWait for Run to finish releasing. Any thread.
  void Close();

  // Events and logs. Callers may hold any engine lock but the emit lock.
  void emit(const Event& event);
  void log(std::string_view level, std::string_view message, std::string_view peerID = {});
  void errorEvent(std::string_view message);
  // The input adapter's log sink.
  void adapterLog(const std::string& level, const std::string& message);

  // A background task that survives an internal failure: the failure is logged and, unless the
  // task belongs to the clipboard, files or keyboard features, the sharing session stops.
  void safeGo(std::string name, std::function<void()> task);
  // Runs `task` here; an internal failure becomes the error "<name> panicked: <what>".
  Result<void> runGuarded(std::string_view name, const std::function<Result<void>()>& task);

  void emitSnapshot();
  void emitSession(std::string_view role, std::string_view peerID, std::string_view name, std::string_view state);
  Fields localMap();
  Fields featureMap() const;
  Fields groupView();
  void discoveryEvent(const discovery::Event& event);
  bool pairedDiscoveryIdentity(std::string_view deviceID, std::string_view fingerprintHex);

  // The session slot. A refusal has been logged when it is returned.
  std::expected<SessionReservation, SessionRefusal> reserveSessionWithReason(
      std::string_view role, std::string_view peerID, std::string_view peerName,
      std::function<void()> closeConnection = {}, std::string peerAddress = {});
  // The listener address of the peer of the live session, when `peerID` is that peer.
  std::optional<std::string> sessionPeerAddress(std::string_view peerID);
  // The control port this node announces, the one every node listens on.
  int controlPort() const;
  // Attaches the connection when `session` still holds the slot.
  void setSessionConnection(uint64_t session, std::function<void()> closeConnection);
  // Called once by every task that reserved the slot, when it ends; a later call does nothing.
  void finishSession(uint64_t session, std::string_view peerID, std::string_view role);
  // Stops sharing altogether and returns at once: the session's task winds down by itself.
  // `reason` ends up in the log line of a stopped session.
  void stopSession(std::string_view reason);

  // Session gates.
  // Starts capturing this computer's input at `edge` ("all" for a group); one start at a time.
  Result<std::shared_ptr<adapter::EventQueue>> startNativeSource(const Context& ctx, std::string_view edge);
  // Waits until every session task has called finishSession.
  Result<void> waitInputWorkers(Duration timeout);
  bool clipboardPermitted();
  // The session's context when a live session includes `peerID` (compared exactly).
  std::optional<Context> peerSessionContext(std::string_view peerID);
  std::optional<Context> transferContext(std::string_view peerID) { return peerSessionContext(peerID); }

  // The source intent. Arming returns the current generation and whether it changed.
  std::pair<uint64_t, bool> armSourceIntent(std::string_view peerID, std::string_view edge,
                                            const ScreenLayout& layout);
  void clearSourceIntent();
  bool sourceIntentCurrent(uint64_t generation, std::string_view peerID, std::string_view edge,
                           const ScreenLayout& layout);
  // The same test for a caller that holds sourceIntentMu_.
  bool sourceIntentCurrentLocked(uint64_t generation, std::string_view peerID, std::string_view edge,
                                 const ScreenLayout& layout) const;

  // One run of the reconnection loop per arming: it takes the slot only while its arming is
  // current, and reports "reconnecting" between attempts.
  std::optional<SessionReservation> reserveSourceAttempt(uint64_t generation, std::string_view peerID,
                                                         std::string_view name, std::string_view edge,
                                                         const ScreenLayout& layout, std::string peerAddress);
  bool emitSourceReconnecting(uint64_t generation, std::string_view peerID, std::string_view peerName,
                              std::string_view edge, const ScreenLayout& layout);
  // Returns when the loop ends: the arming cleared or replaced, or the engine stopping.
  void runSourceIntent(uint64_t generation, std::string_view peerID, std::string_view peerName,
                       std::string_view edge, const ScreenLayout& layout);
  // The peer asked this computer to control it; returns when the loop ends.
  void startSourceWithLayout(std::string_view peerID, std::string_view edge, const ScreenLayout& layout);
  // Asks the peer to control this computer, entering it through `remoteEdge` of its screen.
  void requestRemoteStart(std::string_view peerID, std::string_view remoteEdge);

  // One source session: dial, negotiate, capture, forward, tear down. Returns when it is over;
  // everything it has to say goes out as events and log lines.
  void startSourceAttempt(uint64_t generation, std::string_view peerID, std::string_view edge,
                          const ScreenLayout& layout);
  // The forwarding rules, on the attempt's task. A returned error ends the session.
  Result<void> forwardSourceEvent(SourceAttempt& attempt, const adapter::Event& event);
  // What forwardSourceEvent does with a move that keeps the pointer on the peer, its frame sent
  // through `send`; none, with nothing done, for a move that needs more.
  std::optional<Result<void>> forwardMoveOnPeer(SourceAttempt& attempt, const adapter::Event& event,
                                                const LiveSend& send);
  Result<void> finishRetainedKeyboard(SourceAttempt& attempt);
  Result<void> applyRemoteLeave(SourceAttempt& attempt, const mouseproto::Message& leave);
  // The span of the peer's screen along `edge`, where a file drag can cross.
  void emitDragEdge(std::string_view edge, const ScreenLayout& layout, bool enabled);

  // The first-run guide hears of a failed dial while the arming it guides is current.
  void guideConnectionFailure(uint64_t generation, std::string_view peerID, std::string_view edge,
                              const Error& error, const ScreenLayout& layout);
  // Decides from the marker files whether the guide runs; called before "engine_ready".
  Result<void> openFirstRun();
  // Works out the guide's page and writes it when it changed; the caller holds the emit lock.
  void emitGuideLocked();
  // "first_run_pair", "first_run_start" and "first_run_finish".
  Result<void> firstRunCommand(const Command& command);
  // Shows a failed start as the guide's problem; returns the same error.
  Error guideStartError(const Error& error);

  // Start-up sharing: with "auto_share" on, the remembered plan resumed once Run has started.
  void beginStartupSharing();
  // Ends a pending start-up attempt, with "armed" false when nothing else shares.
  void cancelStartupSharing();
  // One start-up attempt; true means stop retrying.
  bool tryStartupSharing(const Context& ctx);
  // Asks the plan's peer to take control of this computer again until it answers.
  void resumeRemoteSharing(const Context& ctx, const store::SharingPlan& plan);

  // The remembered sharing plan ("local", "remote" or "group"), checked before it is stored.
  Result<void> validateSharingPlan(std::string_view mode, std::string_view peerID, std::string_view edge);
  Result<void> rememberSharing(std::string_view mode, std::string_view peerID, std::string_view edge);

  // Asks a paired peer one command-channel request; an error means no answer came.
  Result<command::Response> sendRemoteSyncContext(const Context& parent, std::string_view peerID,
                                                  const command::Request& request);
  // The same under the engine's context, its result not used.
  void sendRemote(std::string_view peerID, const command::Request& request);
  // The peers' keyboards and the key path; the records are copies.
  KeyboardDevice localKeyboard();
  Result<void> cacheKeyboard(std::string_view peerID, KeyboardDevice device);
  std::optional<KeyboardDevice> remoteKeyboard(std::string_view peerID) const;
  bool fetchKeyboardContext(const Context& ctx, std::string_view peerID);
  bool keyboardModeAtBoundary(std::string_view peerID, const keymap::UsageSet& heldOnPeer, bool current) const;
  // A "keyboard_info" from the peer proven on the command channel.
  command::Response handleKeyboardInfo(std::string_view peerID);
  // The keyboard workshop's commands, from the user interface.
  Result<void> handleKeyboardCommand(const Command& command);
  // Every "keyboard_*" request from the peer proven on the command channel.
  command::Response handleKeyboardRemote(std::string_view peerID, const command::Request& request);
  // True when the workshop's capture takes a source key, which is then not sent.
  bool captureSourceKey(const adapter::Event& key);
  void resetKeyboardCapture();
  // The own group layout, read from its file on first use; empty when there is none.
  desktopgrid::Layout groupLayout();
  // Checks, names after the pairs, stops sharing, writes and keeps; a snapshot follows.
  Result<void> saveGroup(desktopgrid::Layout layout);
  // Removes the layout's file and keeps an empty layout; sharing is the caller's to stop.
  Result<void> forgetGroupLayout();
  // Another computer drives a group that shows this one.
  bool remoteGroupShown();
  // This computer drives a running group of which `peerID` is a member.
  bool drivesGroupWith(std::string_view peerID);

  // The group this computer drives. Arming returns the new generation; the generation's
  // attempts run until it is no longer current or an attempt ends in any way but the end of
  // its capture.
  uint64_t armGroup();
  void startGroupGeneration(uint64_t generation);
  // One attempt; true when the group asks to be armed again.
  bool runGroupAttempt(uint64_t generation);
  // The link task of one member screen: dials, keeps the link, redials, until `ctx` ends.
  void groupPeerLoop(const Context& ctx, const desktopgrid::Screen& screen, Channel<GroupUpdate>& updates,
                     const desktopgrid::Layout& layout);
  // Publishes the member that has the pointer (empty: this computer) and offers it the group's
  // clipboard.
  void focusGroup(std::string_view memberID);
  // The group's clipboard relay: the latest content and where it came from; content received
  // completely from `origin` goes on to the member that has the pointer; a member gets the
  // content once.
  void rememberGroupClipboard(clipboardadapter::Event event, std::string_view origin);
  void relayGroupClipboard(std::string_view origin);
  void sendGroupClipboard(std::string_view memberID);
  // Called before every clipboard send: while a group runs, the group's current content goes
  // to each member at most once, never to the member it came from, and no other content goes.
  // When it answers, `finish` is to be called once with whether the content reached the peer.
  struct GroupClipboardClaim {
    bool ok = false;
    std::function<void(bool delivered)> finish;
  };
  GroupClipboardClaim claimGroupClipboardDelivery(std::string_view peerID, const clipboardadapter::Event& event);
  // The group form of "drag_edge": the parts of this screen's edges that lead to a member
  // whose link is ready, while the group runs and the pointer is here.
  void emitGroupDragEdges();

  // The routing of a running group's captured input, on the attempt's task. A routing error
  // is the caller's to answer with returnGroupPointer.
  Result<void> routeGroupEvent(GroupAttempt& attempt, const adapter::Event& event);
  // The pointer back on this screen at `edge`, position `y`; the keyboard stays with the
  // member that keeps it.
  void returnGroupPointer(GroupAttempt& attempt, std::string_view edge, double y);
  // Ends every visit and every kept keyboard at once.
  void releaseGroupInput(GroupAttempt& attempt);
  // Whether the 50 ms tick has anything to do now, and the tick itself.
  bool groupTickPending(const GroupAttempt& attempt) const;
  void groupTick(GroupAttempt& attempt);
  void handleGroupUpdate(GroupAttempt& attempt, const GroupUpdate& update);
  // A controller's "group_view", from the peer proven on the command channel.
  command::Response handleGroupRemote(std::string_view peerID, const command::Request& request);
  // Forgets the view that `session` showed; a view shown by another session stays.
  void forgetRemoteGroup(uint64_t session);
  Result<void> changeLayoutMember(std::string_view id, bool add);
  // saveGroup, then the remembered sharing plan made to follow the layout.
  Result<void> saveLayoutMembers(desktopgrid::Layout layout);
  // Saves the layout without the screens whose pairs are gone, when any is.
  Result<void> dropUnpairedMembers();
  // Returns whether sharing was stopped because the one-to-one arrangement changed.
  bool stopSharingAfterLayoutChange(const store::Configuration& previous, const store::Configuration& current);

  // The clipboard's flow to the peer. The loop hands each local change on until `ctx` ends or
  // the controller's queue closes.
  void clipboardLoop(const Context& ctx);
  // The computer that local content goes to now: the focused member of a running group, else
  // the active session's peer, when it has a transfer context.
  std::optional<std::string> clipboardTargetPeer();
  // Sends one text and returns once the peer answered; no error means it was accepted.
  Result<void> sendClipboardContext(const Context& parent, std::string_view peerID,
                                    const clipboardproto::Update& update);
  // A new local clipboard state: the transfers in flight are cancelled.
  void clipboardLocalChanged();
  // Starts the send of one local change and returns at once; it replaces the send before it.
  // `textHash` is HashText of the change's text when the caller made it already, else empty.
  void startClipboardSend(clipboardadapter::Event event, const std::string& peerID, uint64_t revision,
                          std::string textHash = {});
  // The outgoing and/or incoming clipboard transfer with that id; an empty id cancels both.
  void cancelClipboardTransfer(std::string_view id);
  // A "formats" change as `peerID` takes it: unchanged when the peer takes format bundles,
  // else its text or image. An error means the change is not sent.
  Result<clipboardadapter::Event> clipboardEventForPeer(const Context& ctx, std::string_view peerID,
                                                        const clipboardadapter::Event& event);
  // Waits, when `total` is above the confirmation threshold, until the user confirms the send
  // or `ctx` ends. No error means the send may go on.
  Result<void> awaitClipboardConfirmation(const Context& ctx, uint64_t generation, const std::string& id,
                                          int64_t total, const TransferReporter& report);
  // The user's "clipboard_confirm" of the send waiting under `id`.
  Result<void> confirmClipboardTransfer(std::string_view id);

  // The clipboard history. Each change the clipboard loop takes is offered, superseded ones
  // included; only local copies go on to the queue.
  void rememberClipboardHistoryEvent(const clipboardadapter::Event& event);
  // Queues a copy to record without waiting: local ones, and content a receiver put on the
  // clipboard. A full queue loses the copy, with a warning.
  void queueClipboardHistory(clipboardadapter::Event event);
  // Whether the history records copies now: a text of megabytes is copied for it only then.
  bool clipboardHistoryOn() const;
  // The task "clipboard_history": records the queued copies one at a time and drops expired
  // entries every hour until `ctx` ends; the copies waiting then are still recorded.
  void historyLoop(const Context& ctx);
  void storeClipboardHistoryEvent(const clipboardadapter::Event& event);
  // "clipboard_history_list", "clipboard_history_select" and "clipboard_history_clear".
  Result<void> listClipboardHistory();
  Result<void> selectClipboardHistory(std::string_view id);
  Result<void> clearClipboardHistory();

  // Bulk transfers, of every bulk feature. The options every sender and receiver starts from:
  // the byte maximum and rate of the environment, the transfer limit setting, and the live
  // rate that leaves room for input and shares the rate among running transfers.
  clipboardproto::BulkOptions bulkOptions();
  // Dials `peerID` on the bulk `channel` and sends `source`; no error means the peer applied it.
  Result<void> sendBulkChannel(const Context& ctx, std::string_view peerID, const clipboardproto::Source& source,
                               const clipboardproto::BulkOptions& options, std::string_view channel);
  // The "clipboard_transfer" events of one transfer.
  TransferReporter transferProgress(std::string id, std::string_view direction, std::string peerID, int64_t items);
  // Room in the receive folders for one reception of `bytes`, under the user's quota.
  Result<SpaceReservation> reserveTransferSpace(const Context& ctx, int64_t bytes);
  // Measures "Clipboard Transfers" on a task of its own: "clipboard_cache" or an error event.
  void emitClipboardCache();
  // "files_send": checks the drop and starts its task; no error once it runs.
  Result<void> sendDroppedFiles(const std::string& peerID, const std::vector<std::string>& paths);
  // The file drops with that id in both directions; every one for an empty id.
  void cancelFileTransfers(std::string_view id) { fileTransfers_.cancel(id); }

  // Native drags (drag/). The user interface's drag commands; they guard their own state, so
  // the three target replies may run beside the dispatcher's command.
  Result<void> handleDragCommand(const Command& command);
  // Every "drag_*" request of the peer proven on the command channel.
  command::Response handleDragRemote(std::string_view peerID, const command::Request& request);
  // The items of an offered drag on "vrel-sync-drag/1", kept in "Drag Transfers".
  void handleNativeDragServer(const std::shared_ptr<net::TlsStream>& conn);
  // The outgoing and the incoming drag with that id (both for an empty id); with `notify` each
  // drag's peer is told. May wait kDragAbortWait for the target's user interface.
  void cancelNativeDrag(std::string_view id, bool notify);
  // True while the outgoing drag `id` to `peerID` is handed over and alive; with an `edge`,
  // only when the drag was handed over at that local edge, as a group's member is told.
  bool handedDrag(std::string_view id, std::string_view peerID, std::string_view edge = {});
  // The pointer of `peerID` enters at fraction `y` carrying its drag `id`; on the live-input
  // thread, which waits here for the user interface's two replies.
  Result<void> enterFileDrag(std::string_view peerID, double y, std::string_view id);
  // The target lets go of `peerID`'s input: its incoming drag from that peer ends, told.
  void cancelIncomingDragFrom(std::string_view peerID);

  // Best-effort release of the keys and buttons injected for a peer, for a node that ends on
  // an internal failure: it takes no engine lock. Any thread, before Close.
  Result<void> releaseInjected() { return mouse_ ? mouse_->ReleaseAll() : ok(); }

  // Input paths. The wall-clock time of the last interactive input, as nanoseconds since the
  // Unix epoch; 0 until the first. Lock-free, for any task.
  void noteInteractiveInput();
  int64_t lastInteractiveInput() const { return lastInteractiveInput_.load(); }
  // Typed keys are held on this computer (empty `peerID`) or keep going to that peer.
  void emitTypingGuard(std::string_view peerID);
  void clearTypingGuard();

  const identity::Identity& identity() const { return *identity_; }
  store::Store& store() { return *store_; }
  const Config& config() const { return config_; }
  // The listener's address once Run has opened it.
  std::optional<net::SocketAddress> listenAddress() const;

  // Dials a discovered node and runs the whole pairing with it; failures are error events.
  void pairPeer(const std::string& deviceID);
  // Hands the user's answer to the pairing prompt waiting under `requestID`.
  Result<void> resolveDecision(std::string_view requestID, bool accept);
  // Who the client of an accepted paired channel is; warns of unpaired and changed devices.
  AuthenticatedPeer authenticatedPair(const net::TlsStream& conn);

 private:
  explicit Engine(Config config);
  Result<void> construct();
  // The stored crossing key, or the default with a warning when the adapter refuses it.
  Result<void> applyStoredCrossingKey(const store::Configuration& settings);
  // Opens the history and applies its retention once; without it the node runs on, warned.
  void openClipboardHistory(const store::Configuration& settings);
  // Times the history's hourly expiry and the times of its entries.
  const Clock& historyClock() const;
  // Builds the clipboard controller when an agent program is named.
  void openClipboardController(const store::Configuration& settings);
  Result<void> startDiscovery();
  // The release sequence of both stop paths, after the listener is closed.
  void release(std::string_view reason);
  void closeListener();

  // The commands the user interface may send, each with what carries it out.
  using CommandHandler = std::function<Result<void>(Engine&, const Command&)>;
  static const std::map<std::string, CommandHandler, std::less<>>& commandTable();
  Result<void> shutdownCommand(const Command& command);
  Result<void> pairCommand(const Command& command);
  Result<void> pairDecisionCommand(const Command& command);
  Result<void> startCommand(const Command& command);
  Result<void> stopCommand(const Command& command);
  Result<void> releaseAllCommand(const Command& command);
  Result<void> unpairCommand(const Command& command);
  Result<void> diagnosticCaptureCommand(const Command& command);
  Result<void> clipboardCancelCommand(const Command& command);
  Result<void> finishFirstRun();
  // The caller holds startupMu_.
  bool startupAttemptLocked(const Context& ctx);
  void clearStartupWaitingLocked();
  // Waits `pause` on the start-up clock; false when `ctx` ended first.
  bool startupPause(const Context& ctx, Duration pause) const;
  const Clock& startupClock() const;
  // "set_config" and the screen profile commands, with the engine as their host.
  class SettingsBinding;
  Result<void> setConfig(const Command& command);
  Result<void> handleScreenProfile(const Command& command);
  // Stops sharing and forgets the group layout, its file included.
  Result<void> clearProfileGroup();
  Result<void> groupConfigCommand(const Command& command);
  Result<void> groupClearCommand(const Command& command);
  Result<void> layoutToggleCommand(const Command& command);
  Result<void> groupStartCommand(const Command& command);
  // True when the capture's queue closed, the one ending that re-arms the group.
  bool runGroupEvents(GroupAttempt& attempt, adapter::EventQueue& events, Channel<GroupUpdate>& updates);
  // The routing rules of a running group (group/group_routing.cpp), over one attempt.
  class GroupRouter;
  // How a member's link ended, for its link task.
  enum class GroupLinkEnd {
    kGiveUp,  // the member cannot be reached with what is stored of it, for the rest of the attempt
    kPause,   // dialled again after the pause
    kRenew,   // the member's screen changed size: dialled again at once, for its new size
  };
  // One established link to a member: dialled, announced, then read until it ends.
  GroupLinkEnd runGroupLink(const Context& ctx, const store::Pair& pair, std::string_view address,
                            Channel<GroupUpdate>& updates, const desktopgrid::Layout& layout);
  // Times the group's pauses: a member's redial and the re-arm after a capture ended.
  const Clock& groupPauseClock() const;
  std::string groupFilePath() const;
  Result<void> writeGroup(desktopgrid::Layout layout);

  // The native drags' steps (drag/).
  struct DragSource {
    Context parent;
    std::string peer, edge;
    double minimum = 0, maximum = 0;
  };
  // Where a drag offered for (`peer`, `edge`) goes, under which context it lives.
  Result<DragSource> nativeDragSource(std::string_view peer, std::string_view edge);
  // The same for the running group: the part of this screen's `edge` that leads to member
  // `peer`, whose link the drag lives under. None while the pointer is on a member.
  std::optional<DragSource> groupDragSource(std::string_view peer, std::string_view edge);
  // The same for a one-to-one session: its peer at the intent's edge, under `session`.
  std::optional<DragSource> peerDragSource(std::string_view peer, std::string_view edge, std::string_view sessionPeer,
                                           const Context& session);
  Result<void> offerNativeDragAt(const Command& command);
  Result<void> handOverNativeDrag(std::string_view id);
  Result<void> replyToDragEntry(const Command& command);
  void endDragTarget(std::string_view id);
  // A new drag with its context under `parent`.
  std::shared_ptr<NativeDrag> newNativeDrag(const Context& parent, std::string id, std::string peer,
                                            uint64_t revision, std::string_view phase);
  // The task "files_drag_send": the offer, then the items on the drag channel.
  void runNativeDragSend(const std::shared_ptr<NativeDrag>& drag, const std::vector<std::string>& paths);
  // The task "files_drag_lifetime": waits for the drag's end, clears its slot, tells the user
  // interface.
  void watchNativeDrag(const std::shared_ptr<NativeDrag>& drag, bool incoming);
  // Ends the native drag under way on the target's user interface, at most once.
  void abortNativeTarget(const std::shared_ptr<NativeDrag>& drag);
  void finishNativeDrags(const std::shared_ptr<NativeDrag>& outgoing, const std::shared_ptr<NativeDrag>& incoming,
                         bool notify);
  // Tells the drag's peer `type` on the task `task`, its answer not used.
  void noticeDragPeer(std::string_view type, const NativeDrag& drag, std::string task);
  // The entry's waits for the user interface, within one limit.
  Result<void> runDragEntry(const std::shared_ptr<NativeDrag>& drag, adapter::FileDragTarget& target,
                            const Context& limit, const std::vector<std::string>& paths);

  Result<void> acceptLoop();
  // `handshake` bounds the TLS handshake; the slot's eviction cancels it.
  void handleIncoming(std::unique_ptr<net::TcpConnection> conn, const Context& handshake,
                      const netguard::Connections::Slot& slot);
  // A refused connection's warning, summarised when refusals come fast.
  void warnRefused(std::string_view message, std::string_view peerID = {});
  // The engine's context once Run has made it; a background context before.
  Context engineContext() const;

  // Each channel's handler serves one connection and returns; the router then closes it.
  using ChannelHandler = void (Engine::*)(const std::shared_ptr<net::TlsStream>& conn);
  struct ChannelRoute {
    std::string_view protocol;
    ChannelHandler handler;
  };
  static const std::vector<ChannelRoute>& channelRoutes();
  void route(const std::string& host, const std::shared_ptr<net::TlsStream>& conn);

  void handlePairServer(const std::shared_ptr<net::TlsStream>& conn);
  // A paired computer that drives this one, on either live input protocol id.
  void handleMouseServer(const std::shared_ptr<net::TlsStream>& conn);
  // One clipboard text from a paired computer of the session.
  void handleClipboardServer(const std::shared_ptr<net::TlsStream>& conn);
  // The paired computer of the session on a bulk channel: its id, the session's context and
  // the pair secret. Nothing when the connection is to be closed without a word, as when
  // `clipboardContent` asks for the clipboard and clipboard text is off.
  struct BulkPeer {
    std::string id;
    Context session;
    std::string secret;
  };
  std::optional<BulkPeer> admitBulkPeer(const net::TlsStream& conn, bool clipboardContent);
  // ReceiveBulk into `folder` as this node.
  Result<void> receiveBulk(const Context& ctx, net::TlsStream& conn, const std::string& secret,
                           const std::string& folder, const clipboardproto::BulkOptions& options,
                           const clipboardproto::AcceptFunc& accept, const clipboardproto::ApplyFunc& apply);
  // Copied files, an image or a formats bundle from a paired computer of the session, put on
  // the local clipboard once every file is in "Clipboard Transfers".
  void handleClipboardBulkServer(const std::shared_ptr<net::TlsStream>& conn);
  // Dropped files from a paired computer of the session, kept in "Files Received".
  void handleFileDropServer(const std::shared_ptr<net::TlsStream>& conn);
  // The task "files_send" of one drop registered under `id`.
  void runFileDropSend(const std::string& id, const std::string& peerID, uint64_t revision,
                       const std::vector<std::string>& paths, const std::shared_ptr<CancelSource>& send);
  // Tells the user interface where a drop was stored.
  void emitFilesReceived(const std::string& peerID, const clipboardproto::Received& received);
  // The clipboard as a reception began: the controller's sequence, and the count of this
  // node's own writes of received content. Received content is written only onto that.
  struct ClipboardAdmission {
    uint64_t sequence = 0;
    uint64_t ownWrites = 0;
  };
  ClipboardAdmission admitClipboardContent();
  // The sequence a write of content admitted as `admitted` expects the clipboard at.
  uint64_t expectedClipboardSequence(const ClipboardAdmission& admitted);
  // The verdict on one update from `peerID`, admitted as `admitted`.
  Result<void> receiveClipboardText(const Context& ctx, const std::string& peerID, ClipboardAdmission admitted,
                                    const clipboardproto::Update& update);
  // Runs `write` of received content, again while another program holds the clipboard open
  // (a few seconds at most), unless the local clipboard state moved on from `localState`, when
  // given: then kLocalClipboardChanged, as when the agent finds a newer copy. Once written, the
  // running send of a local copy ends: this clipboard no longer holds it, but `origin`'s copy
  // stamped `copySequence` (0: not stamped).
  Result<void> writeReceivedContent(const Context& ctx, std::optional<uint64_t> localState, std::string_view origin,
                                    uint64_t copySequence, const std::function<Result<uint64_t>()>& write);
  // Whether content received from a peer was written here after the local clipboard state
  // `localSequence` (a controller sequence). With clipboardTransfers_.mu held.
  bool receivedWrittenSinceLocked(uint64_t localSequence) const;
  // A state the local clipboard reached, as the agent reports it: a copy of the person's takes
  // its place in the order of copies across computers.
  void noteLocalClipboardState(const clipboardadapter::Event& event);
  // The wall clock in milliseconds, of the copies' order.
  uint64_t clipboardWallMs() const;
  // Steps of the clipboard loop for the newest waiting change.
  void handleLocalClipboardChange(clipboardadapter::Event event);
  // `delivered` hears once whether the content reached the peer.
  // `sequence` is the copy's stamp in the order of copies.
  void runClipboardSend(clipboardadapter::Event event, std::string textHash, const std::string& peerID,
                        uint64_t revision, uint64_t sequence, uint64_t generation, const std::shared_ptr<CancelSource>& send,
                        std::function<void(bool)> delivered);
  // Files, an image or format bundles (`content`, made from the local `change`) to the peer;
  // true once the peer applied them.
  bool runClipboardBulkSend(const clipboardadapter::Event& change, const clipboardadapter::Event& content,
                            const std::string& peerID, uint64_t revision, uint64_t generation, const Context& ctx);
  // Waits until a clipboard connection to `peerID` keeps its distance from the one before.
  Result<void> paceClipboardDial(const Context& ctx, const std::string& peerID);
  // Runs `attempt` of a clipboard send, paced, and again a few times when the peer did not
  // take its connection, while `ctx` (the latest copy's send) lives.
  Result<void> sendClipboardAttempts(const Context& ctx, const std::string& peerID,
                                     const std::function<Result<void>()>& attempt);
  // A paired, discovered peer dialled for `protocol`, its certificate pinned.
  Result<PeerDial> dialPairedPeer(const Context& ctx, std::string_view peerID, std::string_view protocol);
  // Times the echo window of received texts; its wall time stamps the copies' order.
  const Clock& clipboardClock() const;
  // Times the progress events of transfers.
  const Clock& transferClock() const;

  // One request of a paired computer on the command channel, answered here or by its feature.
  void handleCommandServer(const std::shared_ptr<net::TlsStream>& conn);
  // Shows the prompt and waits for the user's answer; false on refusal, time-out or `ctx`'s end.
  bool confirmPair(const Context& ctx, const pairing::Prompt& prompt);
  void finishPairing(const store::Pair& pair);

  // The keyboard workshop (workshop/).
  Result<void> openKeyboardWorkshop();
  void inviteToWorkshop(const std::string& workshopID, const std::string& peerID);
  void closeKeyboardWorkshop();
  // The caller holds the workshop's transition lock.
  void closeKeyboardWorkshopLocked();
  // Stores this node's profile, whole or its layout only, and tells the peers that know it.
  Result<KeyboardDevice> saveDeviceKeyboardWithPermission(const keymap::DeviceProfile& profile, bool layoutOnly,
                                                          bool remote);
  void pushKeyboardProfile(const KeyboardDevice& device);
  Result<void> previewKeyboard(uint16_t logical, std::string label, int layer, bool observe);
  Result<void> applyKeyboardToPeer(const std::string& peerID, const keymap::DeviceProfile& profile);
  Result<void> captureCommand(const Command& command);
  Result<void> previewCommand(const Command& command);
  void saveKeyboardLibrary(const Command& command);
  command::Response answerWorkshopRequest(std::string_view peerID, std::string_view type,
                                          const KeyboardPacket& packet);
  const Clock& workshopClock() const;

  // The stages of one source attempt (source_attempt.cpp), on the attempt's task.
  struct SourceLink;
  // Dials, negotiates the keyboard and starts the capture; nothing when the attempt ended early,
  // with the slot given back and the failure reported.
  std::optional<SourceAttempt> openSourceAttempt(SourceLink& link, uint64_t generation, const store::Pair& pair,
                                                 std::string_view address, std::string_view edge,
                                                 const ScreenLayout& layout);
  void runSourceEvents(SourceAttempt& attempt, SourceLink& link);
  // False when the session ends; the reason is logged.
  bool handleCapturedEvent(SourceAttempt& attempt, SourceLink& link, adapter::Event event,
                           std::optional<adapter::Event>& pending);
  // Whether the keyboard may be held on either side, the only time the retention tick has work.
  bool retentionPending(const SourceAttempt& attempt) const;
  bool retentionTick(SourceAttempt& attempt);
  void teardownSourceAttempt(SourceAttempt& attempt, SourceLink& link);

  Config config_;
  // The vault and its two faces outlive the store and identity that seal through them.
  std::optional<vault::Vault> vault_;
  std::unique_ptr<vault::ProtectorOf<identity::Protector>> identityProtector_;
  std::unique_ptr<vault::ProtectorOf<store::Protector>> storeProtector_;
  std::unique_ptr<vault::StreamingProtectorOf<clipboardhistory::Protector>> historyProtector_;
  std::optional<identity::Identity> identity_;  // set once New has loaded it
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<adapter::Mouse> mouse_;
  std::unique_ptr<clipboardhistory::Archive> history_;  // null when it could not be opened
  Channel<clipboardadapter::Event> historyEvents_{16};   // copies waiting to be recorded
  std::unique_ptr<ClipboardController> clipboard_;
  std::unique_ptr<discovery::Manager> discovery_;

  netguard::Connections connections_;
  netguard::Limiter incomingLimit_;
  netguard::Limiter pairedIncomingLimit_;  // from the addresses of paired peers: per host only
  netguard::Limiter pairingLimit_;
  RefusalLog refusals_;
  std::atomic<bool> peerSnapshotPending_{false};  // a snapshot after discovery changes is on its way

  // The pairing prompts waiting for an answer, by request id; never held while waiting or emitting.
  std::mutex decisionMu_;
  std::map<std::string, std::shared_ptr<Channel<bool>>, std::less<>> decisions_;

  // The group: this computer's own layout and the group it drives, and the layout that another
  // computer's group shows of this one. Every field under mu.
  struct GroupState {
    RankedMutex mu{LockRank::kGroup};
    uint64_t generation = 0;  // the current arming; raised by each arming and each session stop
    bool wanted = false;      // armed, until the next session stop
    bool running = false;     // an attempt captures and has not cleaned up yet
    std::string focus;        // the member that has the pointer; empty while it is here
    std::string remoteController;
    desktopgrid::Layout layout;  // this computer's own group layout
    bool loaded = false;         // the file was read, or the layout set since
    desktopgrid::Layout remoteLayout;  // shown by remoteController
    uint64_t remoteSession = 0;        // the target session during which it was shown
    // The latest clipboard content seen here, the computer it came from, and the members it
    // was offered to since.
    std::optional<clipboardadapter::Event> clipboard;
    std::string clipboardOrigin;
    // One ticket per member for that content: it exists while a send runs and stays once the
    // content got there. Only the send that holds the very ticket settles it.
    struct DeliveryTicket {};
    std::map<std::string, std::shared_ptr<const DeliveryTicket>, std::less<>> clipboardDeliveries;
    // The members whose link is ready, with the link's context, while an attempt runs.
    std::optional<std::map<std::string, Context, std::less<>>> dragPeers;
  } group_;

  KeyboardState keyboards_{[this](std::string_view id) { return store_->Pair(id); },
                           [this] { return localKeyboard(); }};

  WorkshopState workshop_{workshopClock()};
  WorkshopCapture keyCapture_{[this](const adapter::Event& key) { return captureSourceKey(key); },
                              [this] { resetKeyboardCapture(); }};

  RankedMutex configurationMu_{LockRank::kConfiguration};
  RankedMutex startupMu_{LockRank::kStartup};
  std::unique_ptr<CancelSource> startupCancel_;  // under startupMu_; kept after the attempt ends
  bool startupWaiting_ = false;  // under startupMu_: "armed" was announced and nothing took over yet
  RankedMutex sourceIntentMu_{LockRank::kSourceIntent};
  SourceIntent sourceIntent_;  // under sourceIntentMu_
  // Serialises the starts of the native capture; taken alone.
  RankedMutex nativeSourceMu_{LockRank::kNativeSource};

  RankedMutex emitMu_{LockRank::kEmit};
  FirstRun firstRun_;  // under emitMu_
  RankedMutex sessionMu_{LockRank::kSession};
  // Under sessionMu_.
  std::unique_ptr<ActiveSession> session_;
  bool layoutRestartRequired_ = false;  // every reservation is refused until "start" clears it
  std::string selectedPeer_;            // the lower-case peer of the last "start"
  uint64_t lastSessionID_ = 0;
  std::set<uint64_t> inputWorkers_;           // sessions whose tasks have not finished yet
  std::shared_ptr<Channel<bool>> inputIdle_;  // closed once inputWorkers_ empties

  ClipboardTransfers clipboardTransfers_;
  // When a clipboard send last connected to each peer; taken alone.
  struct ClipboardDials {
    std::mutex mu;
    std::map<std::string, MonoTime> last;
  } clipboardDials_;
  ClipboardEcho clipboardEcho_;
  ReceiveSpace receiveSpace_{config_.DataDirectory,
                             config_.testFreeDiskBytes ? config_.testFreeDiskBytes : availableDiskBytes};
  FileTransfers fileTransfers_;
  NativeDragState drags_;

  // Orders the "diagnostic_capture" requests: only the newest reaches the clipboard.
  std::atomic<uint64_t> diagnosticRequest_{0};
  std::atomic<int64_t> lastInteractiveInput_{0};
  std::atomic<int32_t> activeBulkTransfers_{0};  // both directions, every bulk channel
  // This computer's own keyboard is retained here while the pointer is away.
  std::atomic<bool> localKeyboardRetained_{false};
  std::mutex diagnosticMu_;

  // Set by Run; Close reads them from any thread.
  mutable std::mutex runMu_;
  std::unique_ptr<CancelSource> engineCtx_;
  std::shared_ptr<net::TcpListener> listener_;

  Channel<bool> closed_{1};  // closed once Run has released everything
  bool released_ = false;    // the adapter and the controller are closed
  std::vector<std::jthread> longRunning_;
  // Last: its destructor waits for the tasks, which use everything above.
  TaskLauncher tasks_;
};

}  // namespace vrel::engine
