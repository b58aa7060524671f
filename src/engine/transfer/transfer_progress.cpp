#include "engine/transfer/transfer_progress.h"

#include <chrono>

namespace vrel::engine {

TransferProgress::TransferProgress(const Clock& clock, EmitFunc emit, std::string id, std::string direction,
                                   std::string peerID, int64_t items)
    : clock_(clock),
      emit_(std::move(emit)),
      id_(std::move(id)),
      direction_(std::move(direction)),
      peerID_(std::move(peerID)),
      items_(items) {}

void TransferProgress::report(std::string_view status, int64_t done, int64_t total, std::string_view message) {
  std::lock_guard lock(mu_);
  if (ended_) return;
  ended_ = status == kStatusCompleted || status == kStatusCancelled || status == kStatusFailed;
  const MonoTime now = clock_.now();
  const bool transferring = status == kStatusTransferring;
  if (transferring && lastAt_ && now - *lastAt_ < kProgressInterval) return;

  if (transferring && lastAt_ && done >= lastDone_) {
    const double seconds = std::chrono::duration<double>(now - *lastAt_).count();
    const double sample = static_cast<double>(done - lastDone_) / seconds;
    rate_ = rate_ == 0 ? sample : sample / 4 + rate_ * 3 / 4;
  }
  int64_t secondsLeft = 0;
  if (rate_ > 0 && done < total) secondsLeft = static_cast<int64_t>(static_cast<double>(total - done) / rate_ + 0.999);
  lastAt_ = now;
  lastDone_ = done;
  if (!emit_) return;
  emit_(Event{{"event", ev::text("clipboard_transfer")},
              {"id", ev::text(id_)},
              {"direction", ev::text(direction_)},
              {"status", ev::text(status)},
              {"bytes_done", ev::integer(done)},
              {"bytes_total", ev::integer(total)},
              {"bytes_per_second", ev::integer(static_cast<int64_t>(rate_))},
              {"seconds_remaining", ev::integer(secondsLeft)},
              {"items", ev::integer(items_)},
              {"message", ev::text(message)},
              {"peer_id", ev::text(peerID_)}});
}

}  // namespace vrel::engine
