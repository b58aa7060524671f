// A computer's clipboard as the benchmark sees it: an in-process clipboard worker in place of
// the agent program, so that a copy enters the engine at a known time and a paste is timed
// the moment the engine writes it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "clipboardadapter/worker.h"
#include "measure.h"

namespace vrel::bench {

class BenchClipboard final : public clipboardadapter::NativeWorker {
 public:
  Result<void> Close() override {
    events_->close();
    return ok();
  }
  bool EventCurrent(const clipboardadapter::Event& event) const override { return event.LocalSequence != 0; }
  std::shared_ptr<Channel<clipboardadapter::Event>> Events() const override { return events_; }
  uint64_t Sequence() const override {
    std::lock_guard lock(mu_);
    return sequence_;
  }
  Result<uint64_t> WriteFiles(const Context&, std::string_view, const std::vector<std::string>&, std::string_view,
                              uint64_t) override {
    return wrote(filesWritten_);
  }
  Result<void> WriteText(const Context&, std::string_view, std::string_view) override {
    (void)wrote(written_);
    return ok();
  }
  // Nothing copies on the receiving side of a benchmark: the clipboard is as expected.
  Result<uint64_t> WriteTextExpecting(const Context&, std::string_view, std::string_view, uint64_t) override {
    return wrote(written_);
  }

  // Another program copies `text`.
  Result<void> copy(std::string text) {
    clipboardadapter::Event event{.Kind = "text", .Paths = {}, .Text = std::move(text), .Marker = {},
                                  .Bytes = 0, .LocalSequence = 0};
    event.Bytes = static_cast<int64_t>(event.Text.size());
    return report(std::move(event));
  }
  // Another program copies files.
  Result<void> copyFiles(std::vector<std::string> paths) {
    return report({.Kind = "files", .Paths = std::move(paths), .Text = {}, .Marker = {}, .Bytes = 0,
                   .LocalSequence = 0});
  }
  // When the engine wrote its `count`-th text (counted from 1), waiting up to `limit`.
  std::optional<Nanos> written(size_t count, std::chrono::milliseconds limit) {
    return waitNth(written_, count, limit);
  }
  // When the engine put its `count`-th list of received files on the clipboard.
  std::optional<Nanos> filesWritten(size_t count, std::chrono::milliseconds limit) {
    return waitNth(filesWritten_, count, limit);
  }

 private:
  // Notes the engine's write in `times`; the sequence it left.
  uint64_t wrote(std::vector<Nanos>& times) {
    const Nanos at = monotonicNanos();
    std::lock_guard lock(mu_);
    ++sequence_;
    times.push_back(at);
    changed_.notify_all();
    return sequence_;
  }
  Result<void> report(clipboardadapter::Event event) {
    {
      std::lock_guard lock(mu_);
      event.LocalSequence = ++sequence_;
    }
    if (!events_->trySend(std::move(event))) return Error("clipboard queue full");
    return ok();
  }
  std::optional<Nanos> waitNth(const std::vector<Nanos>& times, size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, limit, [&] { return times.size() >= count; })) return std::nullopt;
    return times[count - 1];
  }

  const std::shared_ptr<Channel<clipboardadapter::Event>> events_ =
      std::make_shared<Channel<clipboardadapter::Event>>(32);
  mutable std::mutex mu_;
  std::condition_variable changed_;
  uint64_t sequence_ = 0;
  std::vector<Nanos> written_;
  std::vector<Nanos> filesWritten_;
};

}  // namespace vrel::bench
