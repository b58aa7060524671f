// The clipboard history's commands: its list for the user interface, an entry put back on the
// local clipboard, and clearing it.
#include <filesystem>

#include "base/utf8_path.h"
#include "clipboardformats/bundle_files.h"
#include "engine/engine.h"
#include "engine/history/clipboard_history.h"
#include "engine/settings/settings.h"

namespace vrel::engine {
namespace {

constexpr Duration kSelectLimit = 8s;

// Removes the folder of written representations whatever the write's result.
struct ExportedFolder {
  std::string path;
  ~ExportedFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(utf8Path(path), ec);
  }
};

}  // namespace

Result<void> Engine::listClipboardHistory() {
  if (!history_) return Error(std::string(kErrHistoryUnavailable));
  const store::Configuration settings = store_->Configuration();
  const std::vector<clipboardhistory::Summary> lines =
      TRY(history_->List(settings.ClipboardHistoryDays, historyClock().wallNow()));
  emit(Event{{"event", ev::text("clipboard_history")}, {"entries", TRY(ev::of(lines))}});
  return ok();
}

Result<void> Engine::clearClipboardHistory() {
  if (!history_) return Error(std::string(kErrHistoryClearUnavailable));
  return history_->Clear();
}

Result<void> Engine::selectClipboardHistory(std::string_view id) {
  if (!history_ || !clipboard_ || !clipboard_->Enabled()) return Error(std::string(kErrHistorySelectUnavailable));
  const std::optional<clipboardhistory::Entry> entry = history_->Get(id);
  if (!entry) return Error(std::string(kErrHistoryEntryMissing));

  const Context parent = engineContext();
  CancelSource limited(parent, Deadline::after(parent.clock(), kSelectLimit));
  const Context& ctx = limited.context();
  // Written without a marker: the agent does not report its own write, so the entry is neither
  // recorded again nor offered to a peer.
  if (entry->Kind == clipboardhistory::kKindText) return clipboard_->WriteText(ctx, entry->Text, "");
  auto writeFiles = [&](const std::vector<std::string>& paths) -> Result<void> {
    TRY(clipboard_->WriteFiles(ctx, entry->Kind, paths, "", clipboard_->Sequence()));
    return ok();
  };
  if (entry->Kind == clipboardhistory::kKindFiles) {
    if (!clipboardhistory::allPresent(entry->Paths)) return Error(std::string(kErrHistoryFilesGone));
    return writeFiles(entry->Paths);
  }
  if (entry->Kind == clipboardhistory::kKindImage) {
    if (entry->Paths.empty()) return clipboard_->WriteImageBytes(ctx, TRY(entry->Image()));
    if (!clipboardhistory::allPresent({entry->Paths.front()})) return Error(std::string(kErrHistoryImageGone));
    return writeFiles(entry->Paths);
  }
  if (entry->Kind == clipboardhistory::kKindFormats) {
    if (entry->Formats.empty()) {
      return writeFiles(entry->Paths);
    }
    const std::vector<std::string> paths = TRY(clipboardformats::Export("", entry->Formats));
    const ExportedFolder exported{pathText(utf8Path(paths.front()).parent_path())};
    return writeFiles(paths);
  }
  return Error(std::string(kErrHistoryKind));
}

}  // namespace vrel::engine
