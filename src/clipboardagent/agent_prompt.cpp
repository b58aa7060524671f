// The rename prompt's steps on the agent's main thread: the held-back paste begins a prompt,
// the dialog's answer puts a copy under the chosen name on the clipboard and pastes it.
#include <fmt/core.h>

#include <array>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf16.h"
#include "clipboardagent/agent_loop.h"
#include "filenaming/name_rules.h"
#include "win/constants.h"

namespace vrel::clipboardagent {
namespace {

constexpr size_t kMaxRenamedFileBytes = 134'217'728;

Error failure(std::string_view text) { return Error(std::string(text)); }

// The extension as the name spells it: from its last dot.
std::string_view spelledExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

win::INPUT key(uint8_t vk, bool up) {
  win::INPUT in;
  in.type = win::INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? win::KEYEVENTF_KEYUP : 0;
  in.ki.dwExtraInfo = kPromptInjectedTag;
  return in;
}

}  // namespace

void Agent::promptRequested(PasteTarget target) {
  // The file view is in front now: a text's drop is added before the name is asked.
  if (projection_->live() && projection_->sequence() == target.sequence && refreshProjection()) {
    target.sequence = lastSequence_;
  }
  beginFilePrompt(target);
}

void Agent::beginFilePrompt(const PasteTarget& target) {
  auto path = selectedGeneratedFile(target.sequence);
  if (!path) {
    prompt_->settled();
    output_->log(kLevelWarning, std::string(kRenameWarning) + path.error().cleaned());
    return;
  }
  prompt_->startDialog(target, std::move(*path));
}

void Agent::promptAnswered(const PasteChoice& choice) {
  const Settled settled = finishFilePrompt(choice);
  prompt_->settled();
  if (settled.sequence != 0) republished(settled.from, settled.sequence);
  if (settled.err) output_->log(kLevelWarning, std::string(kRenameWarning) + settled.err->cleaned());
}

Result<std::string> Agent::selectedGeneratedFile(win::DWORD sequence) {
  TRY(access_->openClipboard());
  ClipboardSession session(tracer_);
  if (sequenceNumber() != sequence || !desktop_.isClipboardFormatAvailable(fileAlternativeFormat_) ||
      !desktop_.isClipboardFormatAvailable(win::CF_HDROP)) {
    return failure(kErrCopyChanged);
  }
  const win::HGLOBAL drop = TRY(tracer_.getClipboardData(win::CF_HDROP));
  if (dropPathCount(desktop_, drop) != 1) return failure(kErrNotGenerated);
  const std::optional<std::u16string> path = dropPath(desktop_, drop, 0);
  if (!path) return failure(kErrInvalidPath);
  std::string file = utf16::toUtf8(*path);
  if (file != fileAlternative_->generatedFilePath()) return failure(kErrNotThisAgents);
  return file;
}

Agent::Settled Agent::finishFilePrompt(const PasteChoice& choice) {
  if (choice.err) return {0, choice.err};
  // Cancelled, abandoned, or switched off meanwhile: the held-back paste is not made.
  if (choice.name.empty() || !prompt_->enabled()) return {};
  if (!prompt_->keyboardLocal()) return {0, failure(kErrKeyboardRemote)};
  Settled renamed = renameGeneratedClipboardFile(choice.target.sequence, choice.path, choice.name);
  if (renamed.err) return renamed;
  const auto [now, fileView] = explorerPasteTarget(desktop_);
  if (!prompt_->keyboardLocal() || !fileView || now.window != choice.target.window ||
      now.focus != choice.target.focus) {
    return {renamed.sequence, failure(kErrTargetMoved), renamed.from};
  }
  if (sequenceNumber() != renamed.sequence) return {renamed.sequence, failure(kErrCopyChanged), renamed.from};
  if (auto replayed = replayFilePaste(); !replayed) return {renamed.sequence, replayed.error(), renamed.from};
  return renamed;
}

Agent::Settled Agent::renameGeneratedClipboardFile(win::DWORD sequence, const std::string& source,
                                                   const std::string& name) {
  auto selected = selectedGeneratedFile(sequence);
  if (!selected || *selected != source) return {0, failure(kErrChangedDuringRename)};
  const std::string extension = filenaming::fileExtension(source);
  if (spelledExtension(name) != extension) return {0, failure(kErrExtensionChanged)};
  auto checked = filenaming::generatedFileName(std::string_view(name).substr(0, name.size() - extension.size()), extension);
  if (!checked || *checked != name) return {0, failure(kErrNameInvalid)};

  const auto facts = pathFacts(source);
  if (!facts) return {0, facts.error()};
  if (facts->kind != PathKind::kRegular || facts->size > kMaxRenamedFileBytes) return {0, failure(kErrNotAFile)};
  auto bytes = readFileBounded(source, kMaxRenamedFileBytes);
  if (!bytes) return {0, bytes.error().is(kFileTooLarge) ? failure(kErrFileTooLarge) : bytes.error()};

  // The copy goes into a new paste folder; it is discarded unless it is published.
  (void)keepExportFolder();
  auto prepared = fileAlternative_->prepare({}, *bytes, name);
  if (!prepared) return {0, prepared.error()};
  if (auto opened = access_->openClipboard(); !opened) return {0, opened.error()};
  ClipboardSession session(tracer_);
  if (sequenceNumber() != sequence) return {0, failure(kErrCopyChanged)};
  // Beside what is there: the text, image or document formats stay, the drop is replaced.
  auto published = fileAlternative_->publish(prepared->handles());
  const win::DWORD after = sequenceNumber();
  session.close();
  if (published) prepared->succeeded(after);
  prepared->settle();
  if (!published) return {after, published.error(), sequence};
  return {after, std::nullopt, sequence};
}

Result<void> Agent::replayFilePaste() {
  for (uint8_t vk : {win::VK_CONTROL, win::VK_SHIFT, win::VK_MENU, win::VK_LWIN, win::VK_RWIN}) {
    if (prompt_->keyDown(vk)) return failure(kErrReleaseKeys);
  }
  const std::array<win::INPUT, 4> paste{key(win::VK_CONTROL, false), key(kVkV, false), key(kVkV, true),
                                        key(win::VK_CONTROL, true)};
  auto sent = desktop_.sendInput(paste, win::kInputSize);
  if (sent && *sent == paste.size()) return ok();
  // No key may stay down for the person.
  (void)desktop_.sendInput(std::span(paste).subspan(2), win::kInputSize);
  const std::string reason = sent ? fmt::format("SendInput: {} of {} inputs", *sent, paste.size()) : sent.error().text();
  return Error(std::string(kErrPasteNotSent) + reason);
}

}  // namespace vrel::clipboardagent
