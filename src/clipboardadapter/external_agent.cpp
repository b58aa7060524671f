#include "clipboardadapter/external_agent.h"

#include <fmt/format.h>

#include "base/block_reuse.h"
#include "base/encoding.h"
#include "base/lines.h"
#include "base/throughput_work.h"
#include "base/utf8.h"

namespace vrel::clipboardadapter {
namespace {

constexpr size_t kOutputStartBytes = 4u << 10;

// The agent's refusal, of a kind when the engine acts on it.
Error refusal(std::string reason) {
  if (reason == kLocalClipboardChanged.text) return Error::of(kLocalClipboardChanged, std::move(reason));
  if (reason.starts_with(kClipboardHeld.text)) return Error::of(kClipboardHeld, std::move(reason));
  return Error(std::move(reason));
}

}  // namespace

ExternalAgent::ExternalAgent(Process process, AgentLogFunc log, DiagnosticFunc diagnostic, AgentTimings timings)
    : process_(std::move(process)),
      log_(std::move(log)),
      diagnostic_(std::move(diagnostic)),
      timings_(timings),
      tasks_([this](std::string_view name, std::string_view what) {
        failAll(Error(fmt::format("clipboard agent {} failed: {}", name, what)));
        if (name == "clipboard_agent_stdout") events_->close();
      }) {}

Result<std::unique_ptr<ExternalAgent>> ExternalAgent::NewExternalAgent(const std::string& path, AgentLogFunc log,
                                                                       std::vector<DiagnosticFunc> diagnostics,
                                                                       AgentTimings timings) {
  if (path.empty()) return Error(std::string(kErrPathRequired));
  ProcessOptions options{
      .program = path,
      .args = {"--json-agent", "--parent-pid", std::to_string(currentProcessId())},
      .input = Stdio::kPipe,
      .output = Stdio::kPipe,
      .errors = Stdio::kPipe,
  };
  auto process = Process::start(options);
  if (!process) return Error::withCause("start clipboard agent: " + process.error().text(), process.error());
  DiagnosticFunc diagnostic = diagnostics.empty() ? nullptr : std::move(diagnostics.front());
  std::unique_ptr<ExternalAgent> agent(new ExternalAgent(std::move(*process), std::move(log), std::move(diagnostic), timings));
  agent->startTasks();
  if (auto ping = agent->requestWithin(timings.ping, AgentCommand{.command = "ping"}); !ping) {
    (void)agent->Close();
    return ping.error();
  }
  return agent;
}

ExternalAgent::~ExternalAgent() {
  (void)Close();
  // Whatever Close managed, nothing of the agent may outlive its client.
  (void)process_.kill();
  if (process_.output()) process_.output()->close();
  if (process_.errors()) process_.errors()->close();
  tasks_.waitAll();
}

void ExternalAgent::startTasks() {
  tasks_.launch("clipboard_agent_stdout", [this] { readStdout(); });
  tasks_.launch("clipboard_agent_stderr", [this] { readStderr(); });
  tasks_.launch("clipboard_agent_exit", [this] { waitExit(); });
}

Result<AgentMessage> ExternalAgent::request(const Context& ctx, AgentCommand command) {
  if (auto ended = ctx.err()) return *ended;
  command.requestID = ++nextID_;
  auto slot = std::make_shared<Channel<AgentMessage>>(1);
  {
    std::lock_guard lock(mu_);
    if (closed_.closed()) return Error(std::string(kErrAgentClosed));
    pending_.emplace(command.requestID, slot);
  }
  struct Unregister {
    ExternalAgent& agent;
    uint64_t id;
    ~Unregister() {
      std::lock_guard lock(agent.mu_);
      agent.pending_.erase(id);
    }
  } unregister{*this, command.requestID};

  Base64Line line = TRY(encodeRequestLineInPieces(command));
  TRY(writeToken_.send(ctx, true));
  {
    struct Release {
      Channel<bool>& token;
      ~Release() { (void)token.tryReceive(); }
    } release{writeToken_};
    if (auto ended = ctx.err()) return *ended;
    for (auto piece = line.next(); !piece.empty(); piece = line.next()) TRY(process_.input()->write(piece));
  }
  blockUsed(line.size());

  switch (waitFirst({slot.get(), &closed_, &ctx}, Deadline::never(), ctx.clock())) {
    case 0: break;
    case 1: return Error(std::string(kErrClosedDuringRequest));
    default: return *ctx.err();
  }
  AgentMessage reply = *slot->tryReceive();
  if (!reply.ok) return refusal(std::move(reply.reason));
  return reply;
}

Result<AgentMessage> ExternalAgent::requestWithin(Duration limit, AgentCommand command) {
  const CancelSource limited(Context::background(), Deadline::after(systemClock(), limit));
  return request(limited.context(), std::move(command));
}

Result<void> ExternalAgent::WriteText(const Context& ctx, std::string_view text, std::string_view marker) {
  TRY(writeText(ctx, text, marker, std::nullopt));
  return ok();
}

Result<uint64_t> ExternalAgent::WriteTextExpecting(const Context& ctx, std::string_view text, std::string_view marker,
                                                   uint64_t expected) {
  return writeText(ctx, text, marker, expected);
}

Result<uint64_t> ExternalAgent::writeText(const Context& ctx, std::string_view text, std::string_view marker,
                                          std::optional<uint64_t> expected) {
  if (!utf8::valid(text)) return Error(std::string(kErrTextNotUtf8));
  if (text.size() > kMaxTextBytes) return Error(std::string(kErrTextTooLong));
  const AgentMessage reply = TRY(request(ctx, AgentCommand{.expectedSequence = expected,
                                                           .command = "write_text",
                                                           .text = text,
                                                           .marker = std::string(marker)}));
  return reply.sequence;
}

Result<void> ExternalAgent::WriteImageBytes(const Context& ctx, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxImageBytes) return Error(std::string(kErrImageSize));
  TRY(request(ctx, AgentCommand{.command = "write_image_data", .imageB64 = base64::encodeRaw(bytes)}));
  return ok();
}

Result<uint64_t> ExternalAgent::WriteFiles(const Context& ctx, std::string_view kind,
                                           const std::vector<std::string>& paths, std::string_view marker,
                                           uint64_t expected) {
  const bool knownKind = kind == kKindFiles || kind == kKindImage || kind == kKindFormats;
  if (!knownKind || paths.empty() || paths.size() > kMaxPaths) return Error(std::string(kErrInvalidFiles));
  const AgentMessage reply = TRY(request(ctx, AgentCommand{.expectedSequence = expected,
                                                           .kind = std::string(kind),
                                                           .paths = paths,
                                                           .command = "write_files",
                                                           .marker = std::string(marker)}));
  return reply.sequence;
}

Result<void> ExternalAgent::SetDiagnostics(bool on) {
  TRY(requestWithin(timings_.diagnostics, AgentCommand{.diagnostics = on, .command = "configure_diagnostics"}));
  return ok();
}

Result<void> ExternalAgent::SetFileRenamePrompt(bool on) {
  TRY(requestWithin(timings_.filePrompt, AgentCommand{.renamePrompt = on, .command = "configure_file_prompt"}));
  return ok();
}

Result<void> ExternalAgent::Close() {
  if (closing_.exchange(true)) return ok();
  process_.input()->close();
  if (waitFirst({&exited_}, Deadline::after(systemClock(), timings_.closeGrace)) == 0) return ok();
  TRY(process_.kill());
  if (waitFirst({&exited_}, Deadline::after(systemClock(), timings_.killWait)) == 0) return ok();
  return Error(std::string(kErrDidNotExit));
}

void ExternalAgent::readStdout() {
  // A copied text of megabytes arrives here: parsing it must not hold up the pointer.
  const ThroughputWork bulk;
  LineReader lines(*process_.output(), kOutputLineLimit, kOutputStartBytes);
  for (;;) {
    // A line of megabytes is parsed in the buffer it was read into, and its text keeps that
    // memory.
    auto line = lines.next();
    if (!line && line.error().is(ErrLineTooLong)) {
      // One line the node cannot take must not end the conversation: the agent would block
      // on a pipe nobody reads, and the clipboard would stay unshared until the node restarts.
      emitLog("warning", std::string(kLogLineSkipped) + line.error().text());
      if (auto skipped = lines.skipOverlongLine(); !skipped) {
        failAll(skipped.error());
        break;
      }
      continue;
    }
    if (!line) {
      failAll(line.error().is(kEndOfStream) ? std::nullopt : std::optional<Error>(line.error()));
      break;
    }
    handleLine(std::move(*line));
  }
  events_->close();
}

void ExternalAgent::handleLine(std::string line) {
  blockUsed(line.size());
  auto message = decodeOutputLine(std::move(line));
  if (!message) {
    emitLog("error", std::string(kLogInvalidJson));
    return;
  }
  if (message->sequence != 0) sequence_.store(message->sequence);
  if (message->requestID != 0) {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(message->requestID); it != pending_.end()) it->second->trySend(std::move(*message));
    return;
  }
  if (message->event == "change") {
    ChangeOutcome change = changeFromMessage(std::move(*message));
    if (change.event) queueEvent(std::move(*change.event));
    if (change.rejected) emitLog("warning", std::string(kLogChangeRejected));
  } else if (message->event == "log") {
    emitLog(message->level, message->message);
  } else if (message->event == "diagnostic") {
    if (!message->diagnostic.isNull() && diagnostic_) diagnostic_(message->diagnostic);
  }
}

void ExternalAgent::readStderr() {
  LineReader lines(*process_.errors(), kErrorLineLimit);
  while (auto line = lines.next()) emitLog("warning", "clipboard worker: " + *line);
}

void ExternalAgent::waitExit() {
  auto status = process_.wait();
  failAll(Error("clipboard agent exited: " + (status ? status->text() : status.error().text())));
  exited_.close();
}

void ExternalAgent::failAll(std::optional<Error> err) {
  {
    std::lock_guard lock(mu_);
    if (closed_.closed()) return;
    closed_.close();
    for (auto& [id, slot] : pending_) {
      slot->trySend(AgentMessage{.requestID = id, .ok = false, .reason = std::string(kErrWorkerUnavailable)});
    }
    pending_.clear();
  }
  if (err) emitLog("warning", err->text());
}

void ExternalAgent::emitLog(const std::string& level, const std::string& message) const {
  if (log_) log_(level, message);
}

void ExternalAgent::queueEvent(Event event) {
  // Full: the oldest change goes. The text, megabytes of it, is moved in, never copied.
  (void)events_->sendDroppingOldest(std::move(event));
}

}  // namespace vrel::clipboardadapter
