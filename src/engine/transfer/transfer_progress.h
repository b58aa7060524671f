// The "clipboard_transfer" events of one bulk transfer: at most one "transferring" event per
// 100 ms, a smoothed rate and the time left, and nothing after the transfer's end.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "engine/core/event.h"

namespace vrel::engine {

inline constexpr std::string_view kTransferSend = "send";
inline constexpr std::string_view kTransferReceive = "receive";

inline constexpr std::string_view kStatusPreparing = "preparing";
inline constexpr std::string_view kStatusConfirmationRequired = "confirmation_required";
inline constexpr std::string_view kStatusTransferring = "transferring";
inline constexpr std::string_view kStatusCompleted = "completed";
inline constexpr std::string_view kStatusCancelled = "cancelled";
inline constexpr std::string_view kStatusFailed = "failed";

// What the user reads beside each status of a clipboard transfer; a failure shows its reason.
inline constexpr std::string_view kMessagePreparing = "Préparation du presse-papiers…";
inline constexpr std::string_view kMessageTransferring = "Transfert copier-coller en cours";
inline constexpr std::string_view kMessageSent = "Presse-papiers prêt sur l’autre ordinateur";
inline constexpr std::string_view kMessageCancelled = "Transfert remplacé ou interrompu";

// "transferring" reports closer than this to the previous event are dropped.
inline constexpr Duration kProgressInterval = 100ms;

// Reports one status of a transfer: (status, bytes done, bytes total, message).
using TransferReporter =
    std::function<void(std::string_view status, int64_t done, int64_t total, std::string_view message)>;

// What a running transfer has moved, for the report of its end, and its reporter once it has
// one. Used on the transfer's own task.
struct TransferTally {
  int64_t done = 0, total = 0;
  TransferReporter report;

  // The stream's progress step: records the bytes and reports them with `message`.
  std::function<void(int64_t, int64_t)> progress(std::string_view message) {
    return [this, message](int64_t moved, int64_t all) {
      done = moved;
      total = all;
      if (report) report(kStatusTransferring, done, total, message);
    };
  }
};

// Serialises the reports of one transfer; reports of different transfers are independent.
class TransferProgress {
 public:
  TransferProgress(const Clock& clock, EmitFunc emit, std::string id, std::string direction, std::string peerID,
                   int64_t items);

  void report(std::string_view status, int64_t done, int64_t total, std::string_view message);

 private:
  const Clock& clock_;
  const EmitFunc emit_;
  const std::string id_, direction_, peerID_;
  const int64_t items_;

  std::mutex mu_;
  std::optional<MonoTime> lastAt_;  // of the last emitted event
  int64_t lastDone_ = 0;
  double rate_ = 0;  // bytes per second, smoothed
  bool ended_ = false;
};

}  // namespace vrel::engine
