// Which clipboard transfers are current: the outgoing send and the incoming content, their
// cancel functions, and the generations that tell a stale transfer from the current one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/context.h"
#include "engine/clipboard/copy_order.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

inline constexpr std::string_view kErrConfirmationExpired = "confirmation de transfert expirée";

// An outgoing send that waits for the user to let it go.
struct ClipboardConfirmation {
  std::string id;           // the transfer id
  uint64_t generation = 0;  // the state's generation when the send started
  Context ctx = Context::background();  // the send's
  std::shared_ptr<Channel<bool>> answer = std::make_shared<Channel<bool>>(1);  // signalled once
};

struct ClipboardTransfers {
  std::shared_ptr<ClipboardConfirmation> confirmation;  // the one question pending, if any
  std::string outgoingID;  // local device id ":" revision of the latest send
  std::string incomingID;  // origin ":" revision of the latest accepted incoming bulk transfer
  // The computer and revision of the content last taken up for receiving, text or bulk.
  std::string incomingOrigin;
  uint64_t incomingRevision = 0;
  // Guards the fields above and below, but not applyMu. Cancel functions are called under it:
  // they only cancel a context.
  RankedMutex mu{LockRank::kClipboardTransfers};
  uint64_t generation = 0;  // raised at each new local clipboard state and each send start
  std::function<void()> cancel;          // the running send
  std::function<void()> incomingCancel;  // the running incoming bulk transfer
  uint64_t incomingGeneration = 0;       // raised at each accepted incoming bulk transfer
  // This computer's own writes of received content, and the clipboard's sequence after the last:
  // a write that ends after a later content's admission moves the sequence that content expects.
  uint64_t ownWrites = 0;
  uint64_t sequenceAfterOwnWrite = 0;
  // Where what the clipboard holds stands among the copies made on either computer.
  CopyOrder order;
  // Held across every write of received content to the local clipboard.
  RankedMutex applyMu{LockRank::kClipboardApply};
};

// Counts one bulk transfer, of any feature and direction, as running while it lives.
class RunningBulkTransfer {
 public:
  explicit RunningBulkTransfer(std::atomic<int32_t>& count) : count_(count) { ++count_; }
  RunningBulkTransfer(const RunningBulkTransfer&) = delete;
  RunningBulkTransfer& operator=(const RunningBulkTransfer&) = delete;
  ~RunningBulkTransfer() { --count_; }

 private:
  std::atomic<int32_t>& count_;
};

}  // namespace vrel::engine
