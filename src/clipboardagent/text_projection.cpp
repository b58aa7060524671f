#include "clipboardagent/text_projection.h"

#include <algorithm>
#include <cstring>

#include "base/utf16.h"
#include "win/constants.h"

namespace vrel::clipboardagent {
namespace {

std::u16string lower(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
  return text;
}

bool shellWindowClass(const std::u16string& name) {
  return name == u"Progman" || name == u"WorkerW" || name == u"CabinetWClass" || name == u"ExploreWClass";
}

}  // namespace

std::pair<PasteTarget, bool> explorerPasteTarget(win::ProgramDesktop& desktop) {
  PasteTarget target;
  target.window = desktop.getForegroundWindow();
  target.sequence = desktop.getClipboardSequenceNumber();
  auto className = desktop.getClassName(target.window);
  if (!className || !shellWindowClass(*className)) return {target, false};
  const win::WindowThreadProcess owner = desktop.getWindowThreadProcessId(target.window);
  auto image = desktop.queryFullProcessImageName(owner.processId);
  auto windows = desktop.getWindowsDirectory();
  if (!image || !windows) return {target, false};
  std::u16string explorer = *windows;
  if (!explorer.empty() && explorer.back() != u'\\') explorer += u'\\';
  explorer += u"explorer.exe";
  if (lower(*image) != lower(explorer)) return {target, false};
  win::GUITHREADINFO info;
  info.cbSize = win::kGuiThreadInfoSize;
  if (!desktop.getGUIThreadInfo(owner.threadId, info) || info.hwndFocus == win::HWND{} ||
      (info.flags & kMenuModeFlags) != 0) {
    return {target, false};
  }
  target.focus = info.hwndFocus;
  win::HWND window = info.hwndFocus;
  for (int looked = 0; looked < kMaxFocusAncestors && window != win::HWND{}; ++looked) {
    const std::u16string name = desktop.getClassName(window).value_or(u"");
    // An edit control (renaming a file, the address bar) takes the text.
    if (lower(name).find(u"edit") != std::u16string::npos) return {target, false};
    if (name == u"SHELLDLL_DefView") return {target, true};
    window = desktop.getParent(window).value_or(win::HWND{});
  }
  return {target, false};
}

bool TextProjection::cachedFileView() {
  const win::HWND foreground = desktop_.getForegroundWindow();
  win::GUITHREADINFO info;
  info.cbSize = win::kGuiThreadInfoSize;
  if (!desktop_.getGUIThreadInfo(0, info)) return false;
  if (fileViewKnown_ && fileViewWindow_ == foreground) {
    // A menu opened over the file view keeps the drop.
    if (fileViewResult_ && (info.flags & kMenuModeFlags) != 0) return true;
    if (fileViewFocus_ == info.hwndFocus && fileViewFlags_ == info.flags) return fileViewResult_;
  }
  const auto [target, fileView] = explorerPasteTarget(desktop_);
  // The answer is for the window the test looked at: the foreground may have moved since it
  // was read above, and a menu opened over that window must find its answer.
  fileViewKnown_ = true;
  fileViewWindow_ = target.window;
  fileViewFocus_ = info.hwndFocus;
  fileViewFlags_ = info.flags;
  fileViewResult_ = fileView;
  return fileViewResult_;
}

Result<bool> TextProjection::capture(win::HGLOBAL drop) {
  Projection projection;
  for (win::UINT format : formats_) {
    if (format == 0 || !desktop_.isClipboardFormatAvailable(format)) continue;
    TRY(access_.globalSize(format, kMaxProjectedFormatBytes));
    projection.formats.insert(format);
  }
  if (!projection.formats.contains(win::CF_UNICODETEXT)) return Error(std::string(kErrNativeTextMissing));
  const size_t size = desktop_.globalSize(drop).value_or(0);
  if (size == 0 || size > kMaxProjectedDropBytes) return Error(std::string(kErrInvalidTextDrop));
  auto memory = desktop_.globalLock(drop);
  if (!memory) return Error(std::string(kErrUnreadableTextDrop));
  projection.drop.assign(reinterpret_cast<const char*>(*memory), size);
  (void)desktop_.globalUnlock(drop);
  projection.fileView = cachedFileView();
  const bool fileView = projection.fileView;
  live_ = std::move(projection);
  return fileView;
}

TextProjection::Refresh TextProjection::refresh() {
  if (!live_) return {};
  if (live_->sequence != desktop_.getClipboardSequenceNumber()) {
    // Somebody else changed the clipboard.
    live_.reset();
    return {};
  }
  if (nameDialog_) {
    const win::HWND dialog = nameDialog_();
    if (dialog != win::kNoWindow && dialog == desktop_.getForegroundWindow()) return {};
  }
  const bool fileView = cachedFileView();
  if (fileView == live_->fileView) return {};

  // Freed after the clipboard is closed, unless it took them.
  GlobalBlocks blocks(desktop_);
  if (fileView) {
    if (auto added = blocks.add(win::CF_HDROP, access_.allocBytes(live_->drop)); !added) return {0, added.error()};
  }
  if (auto opened = access_.openClipboard(); !opened) return {0, opened.error()};
  ClipboardSession session(tracer_);
  if (live_->sequence != desktop_.getClipboardSequenceNumber()) {
    live_.reset();
    return {};
  }
  // The clipboard still holds what the projection last put there: its formats are copied from
  // it rather than kept, a text of megabytes twice over, for as long as the projection lives.
  for (win::UINT format : live_->formats) {
    if (auto added = blocks.add(format, access_.copyGlobal(format, kMaxProjectedFormatBytes)); !added) {
      return {0, added.error()};
    }
  }
  if (auto emptied = tracer_.emptyClipboard(); !emptied) return {0, emptied.error()};
  for (const auto& [format, block] : blocks.all()) {
    if (auto set = tracer_.setClipboardData(format, block); !set) {
      live_.reset();
      return {access_.closeAfterWrite(session), set.error()};
    }
    blocks.taken(format);
  }
  // A copy made the moment the clipboard closes ends the projection at the next tick.
  live_->sequence = access_.closeAfterWrite(session);
  live_->fileView = fileView;
  return {live_->sequence, std::nullopt};
}

}  // namespace vrel::clipboardagent
