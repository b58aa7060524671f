// The clipboard history's recording: which copies are kept, one at a time on the task
// "clipboard_history", which also drops expired entries every hour.
#include "engine/history/clipboard_history.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/utf8_path.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/engine.h"
#include "engine/transfer/receive_space.h"

namespace vrel::engine {
namespace {

constexpr Duration kExpiryInterval = 1h;

bool inside(const std::filesystem::path& folder, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path relative = utf8Path(path).lexically_normal().lexically_relative(
      std::filesystem::absolute(folder, ec).lexically_normal());
  if (relative.empty()) return false;
  const auto first = relative.begin();
  return *first != "..";
}

}  // namespace

const Clock& Engine::historyClock() const {
  return config_.testHistoryClock != nullptr ? *config_.testHistoryClock : systemClock();
}

void Engine::openClipboardHistory(const store::Configuration& settings) {
  historyProtector_ = std::make_unique<vault::StreamingProtectorOf<clipboardhistory::Protector>>(*vault_);
  auto opened = clipboardhistory::Archive::Open(config_.DataDirectory, historyProtector_.get());
  if (!opened && opened.error().is(clipboardhistory::ErrDamaged)) {
    // Kept for the person (a vault key found again opens it), but no longer in the way.
    auto aside = clipboardhistory::Archive::SetAside(config_.DataDirectory, historyClock().wallNow());
    if (aside) {
      log("warning", fmt::format(kLogHistorySetAside, *aside, safeReason(opened.error())));
      opened = clipboardhistory::Archive::Open(config_.DataDirectory, historyProtector_.get());
    }
  }
  if (!opened) {
    log("warning", std::string(kLogHistoryUnavailable) + safeReason(opened.error()));
    return;
  }
  if (auto listed = (*opened)->List(settings.ClipboardHistoryDays, historyClock().wallNow()); !listed) {
    log("warning", std::string(kLogHistoryUnavailable) + safeReason(listed.error()));
    return;
  }
  history_ = std::move(*opened);
}

void Engine::rememberClipboardHistoryEvent(const clipboardadapter::Event& event) {
  if (event.Kind == clipboardadapter::kKindUnsupported) return;
  // Asking the worker costs more than the setting.
  if (!clipboardHistoryOn()) return;
  if (!clipboard_->EventCurrent(event)) return;
  // Content this node put on the clipboard: its receiver recorded it.
  if (parseClipboardMarker(event.Marker)) return;
  queueClipboardHistory(event);
}

void Engine::queueClipboardHistory(clipboardadapter::Event event) {
  if (!clipboardHistoryOn()) return;
  if (!historyEvents_.trySend(std::move(event))) log("warning", kLogHistoryFull);
}

bool Engine::clipboardHistoryOn() const { return history_ && store_->Configuration().ClipboardHistory; }

void Engine::historyLoop(const Context& ctx) {
  const Clock& clock = historyClock();
  MonoTime next = clock.now() + kExpiryInterval;
  for (;;) {
    const size_t ready = waitFirst({&ctx, &historyEvents_}, Deadline::at(next), clock);
    if (ready == 0) break;
    if (ready == 1) {
      if (auto event = historyEvents_.tryReceive()) storeClipboardHistoryEvent(*event);
      continue;
    }
    // Ticks missed while the computer slept are not made up.
    next = clock.now() + kExpiryInterval;
    if (!history_) continue;
    const store::Configuration settings = store_->Configuration();
    if (auto listed = history_->List(settings.ClipboardHistoryDays, clock.wallNow()); !listed) {
      log("warning", std::string(kLogHistoryExpiry) + safeReason(listed.error()));
    }
  }
  // What was copied before the end is still kept.
  while (auto event = historyEvents_.tryReceive()) storeClipboardHistoryEvent(*event);
}

void Engine::storeClipboardHistoryEvent(const clipboardadapter::Event& event) {
  const store::Configuration settings = store_->Configuration();
  if (!history_ || !settings.ClipboardHistory) return;
  const int64_t days = settings.ClipboardHistoryDays;
  const WallTime now = historyClock().wallNow();
  const std::filesystem::path received = utf8Path(config_.DataDirectory) / kClipboardTransfersFolder;
  const auto allReceived = [&] {
    return !event.Paths.empty() &&
           std::ranges::all_of(event.Paths, [&](const std::string& path) { return inside(received, path); });
  };

  Result<void> stored = ok();
  if (event.Kind.empty() || event.Kind == clipboardadapter::kKindText) {
    stored = history_->AddText(event.Text, days, now);
  } else if (event.Kind == clipboardadapter::kKindFiles) {
    stored = history_->AddFiles(event.Paths, days, now);
  } else if (event.Kind == clipboardadapter::kKindImage) {
    if (event.Paths.size() != 1) return;
    // A local image is a temporary file of the agent: its bytes are kept instead.
    stored = allReceived() ? history_->AddReference(clipboardhistory::kKindImage, event.Paths, days, now)
                           : history_->AddImage(event.Paths.front(), days, now);
  } else if (event.Kind == clipboardadapter::kKindFormats) {
    stored = allReceived() ? history_->AddReference(clipboardhistory::kKindFormats, event.Paths, days, now)
                           : history_->AddFormats(event.Paths, days, now);
  }
  if (!stored) log("warning", std::string(kLogHistoryNotKept) + safeReason(stored.error()));
}

}  // namespace vrel::engine
