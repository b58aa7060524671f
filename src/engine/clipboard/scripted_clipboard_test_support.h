// An in-process clipboard worker for engine tests: the test copies as another program would,
// reads what the engine wrote, and can hold the engine in a write or in its check of a change.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clipboardadapter/worker.h"

namespace vrel::engine::testing {

inline constexpr std::string_view kClipboardChangedMeanwhile = "Le presse-papiers local a changé pendant le transfert";

// A valid clipboard marker: content that carries it is never sent.
inline const std::string kProbeMarker = "vrel-clipboard-v1:" + std::string(32, 'f') + ":1:" + std::string(64, 'f');

class ScriptedClipboard final : public clipboardadapter::NativeWorker {
 public:
  struct Written {
    std::string text;
    std::string marker;
    friend bool operator==(const Written&, const Written&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Written& w) { return os << w.text << " | " << w.marker; }
  };

  struct WrittenFiles {
    std::string kind;
    std::vector<std::string> paths;
    std::string marker;
  };

  Result<void> Close() override {
    events_->close();
    return ok();
  }
  // Also tells the test that the engine took up the change.
  bool EventCurrent(const clipboardadapter::Event& event) const override {
    std::unique_lock lock(mu_);
    checked_.insert(event.LocalSequence);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdChecks_; });
    return event.LocalSequence != 0;
  }
  std::shared_ptr<Channel<clipboardadapter::Event>> Events() const override { return events_; }
  uint64_t Sequence() const override {
    std::lock_guard lock(mu_);
    ++sequenceReads_;
    changed_.notify_all();
    return sequence_;
  }
  // Refused, as the agent refuses it, when the clipboard changed after `expected`.
  Result<uint64_t> WriteFiles(const Context&, std::string_view kind, const std::vector<std::string>& paths,
                              std::string_view marker, uint64_t expected) override {
    std::unique_lock lock(mu_);
    TRY(writeTurn(lock));
    if (expected != sequence_) return Error::of(clipboardadapter::kLocalClipboardChanged);
    files_.push_back({std::string(kind), paths, std::string(marker)});
    ++sequence_;
    changed_.notify_all();
    return sequence_;
  }
  Result<void> WriteText(const Context&, std::string_view text, std::string_view marker) override {
    std::unique_lock lock(mu_);
    TRY(writeTurn(lock));
    return written(text, marker);
  }
  // Refused, as the agent refuses it, when the clipboard changed after `expected`.
  Result<uint64_t> WriteTextExpecting(const Context&, std::string_view text, std::string_view marker,
                                      uint64_t expected) override {
    std::unique_lock lock(mu_);
    TRY(writeTurn(lock));
    if (expected != sequence_) return Error::of(clipboardadapter::kLocalClipboardChanged);
    TRY(written(text, marker));
    const uint64_t left = sequence_;
    if (auto copied = std::exchange(copyAfterWrite_, std::nullopt)) {
      // Reported before the engine hears back from its write: Sequence() is the copy's already.
      const auto bytes = static_cast<int64_t>(copied->size());
      EXPECT_TRUE(events_->trySend({.Kind = std::string(clipboardadapter::kKindText), .Paths = {},
                                    .Text = std::move(*copied), .Marker = {}, .Bytes = bytes,
                                    .LocalSequence = ++sequence_}));
    }
    return left;
  }
  // Another program copies `text` the moment the next expected text write closes the clipboard.
  void copyAfterNextWrite(std::string text) {
    std::lock_guard lock(mu_);
    copyAfterWrite_ = std::move(text);
  }

  // Another program copies; returns the change's sequence.
  uint64_t copy(std::string text, std::string marker = {}) {
    const auto bytes = static_cast<int64_t>(text.size());
    return report({.Kind = std::string(clipboardadapter::kKindText), .Paths = {}, .Text = std::move(text),
                   .Marker = std::move(marker), .Bytes = bytes, .LocalSequence = 0});
  }
  // Files, an image or a formats bundle, as the agent reports them: the files that hold them.
  uint64_t copyFiles(std::string_view kind, std::vector<std::string> paths) {
    return report({.Kind = std::string(kind), .Paths = std::move(paths), .Text = {}, .Marker = {}, .Bytes = 0,
                   .LocalSequence = 0});
  }
  // Copies and waits until the engine has handled that change: it has taken it up, and then a
  // marked copy after it, which it drops at once.
  bool copyAndSettle(std::string text, std::string marker = {}) {
    if (!waitChecked(copy(std::move(text), std::move(marker)))) return false;
    return waitChecked(copy("", kProbeMarker));
  }
  std::vector<Written> waitWritten(size_t count) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return written_.size() >= count; });
    return written_;
  }
  std::vector<WrittenFiles> waitFilesWritten(size_t count) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return files_.size() >= count; });
    return files_;
  }
  std::vector<WrittenFiles> filesWritten() const {
    std::lock_guard lock(mu_);
    return files_;
  }
  std::vector<Written> written() const {
    std::lock_guard lock(mu_);
    return written_;
  }
  bool waitChecked(uint64_t sequence) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return checked_.contains(sequence); });
  }
  // How often the engine read the sequence, as it does when it admits received content.
  int sequenceReads() const {
    std::lock_guard lock(mu_);
    return sequenceReads_;
  }
  bool waitSequenceReads(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sequenceReads_ >= count; });
  }
  // Waits until the latest text written is `text`.
  bool waitLastWritten(std::string_view text) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return !written_.empty() && written_.back().text == text; });
  }
  // Waits until a write is held by holdWrites.
  bool waitWriteHeld() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return writesWaiting_ > 0; });
  }
  // Every later write fails with `reason`.
  void failWrites(std::string reason) {
    std::lock_guard lock(mu_);
    writeError_ = std::move(reason);
  }
  void holdWrites(bool hold) { set(holdWrites_, hold); }
  // While held, every write fails as the agent's does when another program keeps the
  // clipboard open.
  void holdClipboard(bool held) { set(clipboardHeld_, held); }
  int heldWrites() const {
    std::lock_guard lock(mu_);
    return heldWrites_;
  }
  // Waits until `count` writes in all met a held clipboard.
  bool waitHeldWrites(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return heldWrites_ >= count; });
  }
  void holdChecks(bool hold) { set(holdChecks_, hold); }

 private:
  // Waits while writes are held; then the scripted failure, if any.
  Result<void> writeTurn(std::unique_lock<std::mutex>& lock) {
    ++writesWaiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdWrites_; });
    --writesWaiting_;
    if (!writeError_.empty()) return Error(writeError_);
    if (clipboardHeld_) {
      ++heldWrites_;
      changed_.notify_all();
      return Error::of(clipboardadapter::kClipboardHeld, "presse-papiers Windows occupé: Access is denied.");
    }
    return ok();
  }
  Result<void> written(std::string_view text, std::string_view marker) {
    written_.push_back({std::string(text), std::string(marker)});
    ++sequence_;  // the agent takes its own write as seen: no change follows
    changed_.notify_all();
    return ok();
  }
  uint64_t report(clipboardadapter::Event event) {
    {
      std::lock_guard lock(mu_);
      event.LocalSequence = ++sequence_;
    }
    EXPECT_TRUE(events_->trySend(event));
    return event.LocalSequence;
  }
  void set(bool& flag, bool value) {
    std::lock_guard lock(mu_);
    flag = value;
    changed_.notify_all();
  }

  const std::shared_ptr<Channel<clipboardadapter::Event>> events_ =
      std::make_shared<Channel<clipboardadapter::Event>>(32);
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  mutable std::set<uint64_t> checked_;
  uint64_t sequence_ = 0;
  mutable int sequenceReads_ = 0;
  std::vector<Written> written_;
  std::optional<std::string> copyAfterWrite_;
  std::vector<WrittenFiles> files_;
  int writesWaiting_ = 0;
  std::string writeError_;
  bool holdWrites_ = false;
  bool holdChecks_ = false;
  bool clipboardHeld_ = false;
  int heldWrites_ = 0;
};

}  // namespace vrel::engine::testing
