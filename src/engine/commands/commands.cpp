#include "base/format.h"
#include "base/utf8.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kErrPairDecision = "pair decision requires request_id and accept";

}  // namespace

const std::map<std::string, Engine::CommandHandler, std::less<>>& Engine::commandTable() {
  static const std::map<std::string, CommandHandler, std::less<>> table{
      {"snapshot", [](Engine& e, const Command&) -> Result<void> { e.emitSnapshot(); return ok(); }},
      {"shutdown", &Engine::shutdownCommand},
      {"start", &Engine::startCommand},
      {"stop", &Engine::stopCommand},
      {"release_all", &Engine::releaseAllCommand},
      {"pair", &Engine::pairCommand},
      {"pair_decision", &Engine::pairDecisionCommand},
      {"unpair", &Engine::unpairCommand},
      {"set_config", &Engine::setConfig},
      {"group_start", &Engine::groupStartCommand},
      {"group_config", &Engine::groupConfigCommand},
      {"group_clear", &Engine::groupClearCommand},
      {"layout_add", [](Engine& e, const Command& c) { return e.changeLayoutMember(c.PeerID, true); }},
      {"layout_remove", [](Engine& e, const Command& c) { return e.changeLayoutMember(c.PeerID, false); }},
      {"layout_toggle", &Engine::layoutToggleCommand},
      {"keyboard_open", &Engine::handleKeyboardCommand},
      {"keyboard_close", &Engine::handleKeyboardCommand},
      {"keyboard_apply", &Engine::handleKeyboardCommand},
      {"keyboard_layout", &Engine::handleKeyboardCommand},
      {"keyboard_capture", &Engine::handleKeyboardCommand},
      {"keyboard_preview", &Engine::handleKeyboardCommand},
      {"keyboard_library", &Engine::handleKeyboardCommand},
      {"drag_offer", &Engine::handleDragCommand},
      {"drag_cancel", &Engine::handleDragCommand},
      {"drag_handoff", &Engine::handleDragCommand},
      {"drag_dariro_ready", &Engine::handleDragCommand},
      {"drag_target_ready", &Engine::handleDragCommand},
      {"drag_target_started", &Engine::handleDragCommand},
      {"drag_target_ended", &Engine::handleDragCommand},
      {"files_send", [](Engine& e, const Command& c) { return e.sendDroppedFiles(c.PeerID, c.Paths.value_or(std::vector<std::string>{})); }},
      {"clipboard_confirm", [](Engine& e, const Command& c) { return e.confirmClipboardTransfer(c.TransferID); }},
      {"clipboard_cancel", &Engine::clipboardCancelCommand},
      {"clipboard_cache_info", [](Engine& e, const Command&) -> Result<void> { e.emitClipboardCache(); return ok(); }},
      {"clipboard_history_list", [](Engine& e, const Command&) { return e.listClipboardHistory(); }},
      {"clipboard_history_clear", [](Engine& e, const Command&) { return e.clearClipboardHistory(); }},
      {"clipboard_history_select", [](Engine& e, const Command& c) { return e.selectClipboardHistory(c.HistoryID); }},
      {"diagnostic_capture", &Engine::diagnosticCaptureCommand},
      {"first_run_pair", &Engine::firstRunCommand},
      {"first_run_start", &Engine::firstRunCommand},
      {"first_run_finish", &Engine::firstRunCommand},
      {"screen_profile_save", &Engine::handleScreenProfile},
      {"screen_profile_apply", &Engine::handleScreenProfile},
      {"screen_profile_delete", &Engine::handleScreenProfile},
  };
  return table;
}

namespace {

inline constexpr size_t kMaxQuotedCommandName = 64;

}  // namespace

Result<void> Engine::Handle(const Command& command) {
  const auto& table = commandTable();
  auto it = table.find(command.Command);
  if (it == table.end()) {
    // A name can be as long as a whole command line: quoted whole, its refusal would not fit
    // in an event line.
    const std::string_view shown = utf8::cutToCodePoints(command.Command, kMaxQuotedCommandName);
    return Error("unsupported UI command " + quote(shown) + (shown.size() < command.Command.size() ? "…" : ""));
  }
  return it->second(*this, command);
}

Result<void> Engine::shutdownCommand(const Command&) {
  std::lock_guard lock(runMu_);
  if (engineCtx_) engineCtx_->cancel();
  return ok();
}

Result<void> Engine::pairCommand(const Command& command) {
  if (command.PeerID.empty()) return Error(std::string(kErrPeerRequired));
  safeGo("pair_peer", [this, id = store::lowerDeviceID(command.PeerID)] { pairPeer(id); });
  return ok();
}

Result<void> Engine::pairDecisionCommand(const Command& command) {
  if (command.RequestID.empty() || !command.Accept) return Error(std::string(kErrPairDecision));
  return resolveDecision(command.RequestID, *command.Accept);
}

}  // namespace vrel::engine
