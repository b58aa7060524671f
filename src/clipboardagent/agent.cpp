#include "clipboardagent/agent.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardagent/agent_loop.h"
#include "clipboardagent/request_reader.h"
#include "win/constants.h"

namespace vrel::clipboardagent {

int64_t parentPidFromArguments(std::span<const std::string> argsWithProgram) {
  const auto flag = std::find(argsWithProgram.begin(), argsWithProgram.end(), "--parent-pid");
  if (flag == argsWithProgram.end() || std::next(flag) == argsWithProgram.end()) return 0;
  const std::string& text = *std::next(flag);
  int64_t pid = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return err == std::errc() && end == text.data() + text.size() ? pid : 0;
}

namespace {

// The process id written in an export folder, if it holds a whole one.
std::optional<pid_t> folderOwner(const std::string& folder) {
  auto owner = readFileBounded(pathInFolder(folder, kOwnerFileName), 32);
  if (!owner) return std::nullopt;
  int64_t pid = 0;
  const auto [end, err] = std::from_chars(owner->data(), owner->data() + owner->size(), pid);
  if (err != std::errc() || end != owner->data() + owner->size() || pid < 1) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// A new export folder in `parent`, named with this process as its owner.
Result<std::string> makeExportFolder(const std::string& parent) {
  std::string folder = TRY(makeTemporaryFolder(kExportFolderPrefix, parent));
  if (auto owned = createExclusive(pathInFolder(folder, kOwnerFileName), std::to_string(currentProcessId()), 0600);
      !owned) {
    std::error_code ignored;
    std::filesystem::remove_all(utf8Path(folder), ignored);
    return owned.error();
  }
  return folder;
}

}  // namespace

void removeStaleExportFolders(const std::string& parent) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(utf8Path(parent.empty() ? temporaryFolder() : parent), error)) {
    const std::string name = pathText(entry.path().filename());
    if (!name.starts_with(kExportFolderPrefix)) continue;
    const std::string path = pathText(entry.path());
    const auto facts = pathFacts(path);
    if (!facts || facts->kind != PathKind::kFolder) continue;
    if (const auto mine = ownedByThisUser(path); !mine || !*mine) continue;
    if (const std::optional<pid_t> owner = folderOwner(path)) {
      if (processExists(*owner)) continue;
    } else if (::time(nullptr) - facts->modified < kOwnerlessGrace.count()) {
      // An agent may be starting in it; one killed before naming itself left it for good.
      continue;
    }
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

int runAgent(win::ProgramDesktop& desktop, PipeReader& input, Writer& output, const AgentOptions& options) {
  Agent agent(desktop, output, options);
  return agent.run(input);
}

Agent::Agent(win::ProgramDesktop& desktop, Writer& output, const AgentOptions& options)
    : desktop_(desktop),
      output_(std::make_shared<Output>(output)),
      options_(options),
      clock_(*options.clock),
      tracer_(desktop, output_, clock_) {}

int Agent::run(PipeReader& input) {
  if (auto started = start(); !started) {
    output_->log(kLevelError, started.error().text());
    input.close();
    return kExitStartFailed;
  }
  {
    RequestReader reader(input, requests_);
    loop();
    cleanUp();
  }
  // What was traced before the end still reaches the node, unless its output is stuck.
  tracer_.finish(1s);
  return kExitOk;
}

Result<void> Agent::start() {
  auto marker = desktop_.registerClipboardFormat(utf16::fromUtf8(kMarkerFormatName));
  if (!marker) return Error(std::string(kCannotRegisterMarker));
  markerFormat_ = *marker;
  window_ = TRY(desktop_.createWindowEx(0, u"STATIC", kWindowTitle, 0, 0, 0, 0, 0, win::HWND_MESSAGE, win::HINSTANCE{}));
  (void)desktop_.setPriorityClass(win::BELOW_NORMAL_PRIORITY_CLASS);
  auto png = desktop_.registerClipboardFormat(u"PNG");
  if (!png) return Error(std::string(kCannotRegisterPng));
  pngFormat_ = *png;
  auto fileAlternative = desktop_.registerClipboardFormat(kFileAlternativeFormatName);
  if (!fileAlternative) return Error(std::string(kCannotRegisterFileAlternative));
  fileAlternativeFormat_ = *fileAlternative;
  removeStaleExportFolders(options_.temporaryFolder);
  exportDirectory_ = TRY(makeExportFolder(options_.temporaryFolder));
  access_.emplace(desktop_, tracer_, window_, markerFormat_, [this](Duration d) { sleep(d); });
  fileAlternative_.emplace(desktop_, tracer_, *access_, fileAlternativeFormat_, exportDirectory_);
  bulk_.emplace(desktop_, tracer_, *access_, BulkFormats{markerFormat_, pngFormat_, fileAlternativeFormat_},
                exportDirectory_);
  bulk_->setFileAlternative(&*fileAlternative_);
  std::vector<win::UINT> projected{win::CF_UNICODETEXT, markerFormat_, fileAlternativeFormat_};
  for (const NativeFormat& format : bulk_->formatsWindows()) {
    if (format.name.starts_with("text.")) projected.insert(projected.end(), format.ids.begin(), format.ids.end());
  }
  projection_.emplace(desktop_, tracer_, *access_, std::move(projected));
  fileAlternative_->setTextProjection(&*projection_);
  prompt_ = std::make_unique<FilePrompt>(FilePrompt::Options{
      &desktop_, options_.namedEvents != nullptr ? options_.namedEvents : &win::processNamedEvents(), options_.parentPid,
      fileAlternativeFormat_, &clock_});
  projection_->setNameDialog([this] { return prompt_->dialog(); });
  return ok();
}

void Agent::sleep(Duration d) { waitFirst({}, Deadline::after(clock_, d), clock_); }

void Agent::loop() {
  lastSequence_ = sequenceNumber();
  struct Ticker {
    Duration interval;
    MonoTime next;
  };
  const MonoTime startedAt = clock_.now();
  Ticker poller{kPollInterval, startedAt + kPollInterval};
  Ticker parent{kParentCheckInterval, startedAt + kParentCheckInterval};
  Ticker pumper{kPumpInterval, startedAt + kPumpInterval};
  std::minstd_rand random{std::random_device{}()};
  enum class Source { kRequest, kPromptRequest, kPromptResult, kPoll, kParent, kPump };

  for (;;) {
    const MonoTime now = clock_.now();
    std::vector<Source> ready;
    if (requests_.ready()) ready.push_back(Source::kRequest);
    if (prompt_->requests().ready()) ready.push_back(Source::kPromptRequest);
    if (prompt_->results().ready()) ready.push_back(Source::kPromptResult);
    if (now >= poller.next) ready.push_back(Source::kPoll);
    if (now >= parent.next) ready.push_back(Source::kParent);
    if (now >= pumper.next) ready.push_back(Source::kPump);
    if (ready.empty()) {
      const MonoTime next = std::min({poller.next, parent.next, pumper.next});
      waitFirst({&requests_, &prompt_->requests(), &prompt_->results()}, Deadline::at(next), clock_);
      continue;
    }
    // Like a select over several ready sources: none of them starves the others.
    const Source source = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(random)];
    auto tick = [&](Ticker& t) {
      t.next += t.interval;
      // A ticker that fell behind drops the ticks it missed.
      if (t.next <= now) t.next = now + t.interval;
    };
    switch (source) {
      case Source::kRequest: {
        auto command = requests_.tryReceive();
        if (!command) return;  // closed and drained: the end of input
        bool quit = false;
        reply(handle(*command, quit), command->requestId);
        if (quit) return;
        break;
      }
      case Source::kPromptRequest:
        if (auto target = prompt_->requests().tryReceive()) promptRequested(*target);
        break;
      case Source::kPromptResult:
        if (auto choice = prompt_->results().tryReceive()) promptAnswered(*choice);
        break;
      case Source::kPoll:
        tick(poller);
        poll();
        break;
      case Source::kParent:
        tick(parent);
        if (parentGone()) return;
        break;
      case Source::kPump:
        tick(pumper);
        if (!pump()) return;
        refreshProjection();
        break;
    }
  }
}

void Agent::poll() {
  const win::DWORD s = sequenceNumber();
  if (s == 0 || s == lastSequence_) return;
  if (s != announced_) {
    // Once per change, however many polls its reading takes.
    Response unsupported;
    unsupported.kind = kKindUnsupported;
    unsupported.sequence = s;
    change(std::move(unsupported));
    announced_ = s;
    deferredTold_ = false;
    unreadablePolls_ = 0;
    if (auto kept = keepExportFolder(); !kept) output_->log(kLevelWarning, kept.error().cleaned());
  }

  auto bulk = bulk_->read();
  if (!bulk) {
    if (bulk.error().is(kClipboardBusy)) {
      // Held by another program: tried again at the next poll, as a text read is.
      readDeferred(s, true);
      return;
    }
    // Content that cannot be read now will not be read later either.
    output_->log(kLevelWarning, bulk.error().cleaned());
    lastSequence_ = s;
    return;
  }
  if (*bulk) {
    // Changed meanwhile: the next poll starts again on the new number.
    if (sequenceNumber() != s) return;
    Response found = std::move(**bulk);
    win::DWORD after = s;
    if (auto added = addLocalImageFile(s, found, after); !added) {
      output_->log(kLevelWarning, std::string(kLocalImageFileUnavailable) + added.error().cleaned());
    }
    if (sequenceNumber() != after) return;
    found.sequence = after;
    change(std::move(found));
    lastSequence_ = after;
    return;
  }

  auto read = access_->readClipboard();
  if (!read) {
    if (read.error().is(kClipboardTooLarge)) {
      output_->log(kLevelWarning, kTextIgnored);
      lastSequence_ = s;
    } else {
      readDeferred(s, read.error().is(kClipboardBusy));
    }
    return;
  }
  lastSequence_ = s;
  if (!read->found) return;
  Response text;
  text.event = kEventChange;
  text.bytes = static_cast<int64_t>(read->text.size());
  text.text = std::move(read->text);
  text.marker = std::move(read->marker);
  text.sequence = s;
  change(std::move(text));
}

void Agent::readDeferred(win::DWORD sequence, bool busy) {
  if (!deferredTold_) output_->log(kLevelWarning, kReadDeferred);
  deferredTold_ = true;
  // A held clipboard frees in the end; content that fails with the clipboard free may be a
  // program's delayed rendering that never succeeds.
  if (!busy && ++unreadablePolls_ >= kUnreadablePolls) lastSequence_ = sequence;
}

bool Agent::reportPending() {
  const win::DWORD s = sequenceNumber();
  if (s == 0 || s == lastSequence_) return false;
  poll();
  return true;
}

bool Agent::unchangedSince(uint64_t expected) {
  const win::DWORD now = sequenceNumber();
  if (expected == now) return true;
  if (expected > UINT32_MAX || !ownChain_ || now != ownTo_) return false;
  // Counted from the chain's start, so that a number that wrapped around still compares.
  return static_cast<win::DWORD>(static_cast<win::DWORD>(expected) - ownFrom_) <=
         static_cast<win::DWORD>(ownTo_ - ownFrom_);
}

Result<void> Agent::keepExportFolder() {
  if (folderOwner(exportDirectory_) == currentProcessId()) return ok();
  // Taken by a cleaner of temporary files: a new folder serves from now on.
  std::string folder = TRY(makeExportFolder(options_.temporaryFolder));
  formerExportDirectories_.push_back(std::exchange(exportDirectory_, std::move(folder)));
  fileAlternative_->setExportDirectory(exportDirectory_);
  bulk_->setExportDirectory(exportDirectory_);
  return ok();
}

bool Agent::parentGone() {
  if (options_.parentPid < 2 || !options_.currentParent) return false;
  return options_.currentParent() != options_.parentPid;
}

bool Agent::pump() {
  for (int i = 0; i < kPumpMessages; ++i) {
    win::MSG msg;
    if (!desktop_.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) break;
    if (msg.message == win::WM_QUIT) return false;
    desktop_.translateMessage(msg);
    desktop_.dispatchMessage(msg);
  }
  return true;
}

bool Agent::refreshProjection() {
  const win::DWORD from = projection_->sequence();
  TextProjection::Refresh refreshed = projection_->refresh();
  // An error alone left the clipboard as it was: the next tick tries again.
  if (refreshed.sequence == 0) return false;
  republished(from, refreshed.sequence);
  if (refreshed.error) output_->log(kLevelWarning, std::string(kTextPasteFailed) + refreshed.error->cleaned());
  return !refreshed.error;
}

void Agent::republished(win::DWORD from, win::DWORD to) {
  Response renamed;
  renamed.event = kEventFileRenamed;
  renamed.sequence = to;
  output_->write(renamed);
  // The agent's own re-publication is not a copy: the content stays what it was, for a write
  // that expects it too.
  lastSequence_ = to;
  if (!ownChain_ || from != ownTo_) ownFrom_ = from;
  ownChain_ = true;
  ownTo_ = to;
}

void Agent::cleanUp() {
  (void)desktop_.destroyWindow(window_);
  std::error_code ignored;
  std::filesystem::remove_all(utf8Path(exportDirectory_), ignored);
  for (const std::string& former : formerExportDirectories_) std::filesystem::remove_all(utf8Path(former), ignored);
  if (prompt_->started()) (void)prompt_->configure(false);
  // Its hook thread and a dialog task end with it.
  prompt_.reset();
}

void Agent::reply(Response line, uint64_t requestId) {
  if (requestId != 0) {
    line.requestId = requestId;
    if (line.sequence == 0) line.sequence = sequenceNumber();
  }
  output_->write(std::move(line));
}

void Agent::change(Response line) {
  line.event = kEventChange;
  tracer_.recordChange(static_cast<win::DWORD>(line.sequence), static_cast<uint64_t>(line.bytes),
                       static_cast<int64_t>(line.paths.size()));
  output_->write(std::move(line));
}

}  // namespace vrel::clipboardagent
