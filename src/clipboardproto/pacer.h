// Holds one side of a bulk stream to its byte rate: after each block the side asks whether it
// is ahead of the rate and, when it is by 2 ms or more, sleeps until the rate catches up.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "clipboardproto/bulk_options.h"

namespace vrel::clipboardproto {

// Shorter delays are not slept but carried into the next block's.
inline constexpr Duration kMinPacerSleep = 2ms;

// One send or receive step of one transfer; used by one task.
class BulkPacer {
 public:
  // Starts the schedule now: the first block is already held to the rate.
  BulkPacer(const BulkOptions& options, const Clock& clock);

  // Accounts for a block of `bytes` just written or read, and sleeps while the transfer is
  // ahead. The rate is the live Rate when it gives a value above 0, else BytesPerSecond;
  // time left unspent carries over for at most one full block. The context's error when it
  // ends before or during the sleep.
  Result<void> wait(const Context& ctx, std::int64_t bytes);

 private:
  BulkOptions options_;
  const Clock& clock_;
  MonoTime next_;  // when the data paced so far is due to have passed
};

}  // namespace vrel::clipboardproto
