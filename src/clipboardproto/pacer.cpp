#include "clipboardproto/pacer.h"

#include <chrono>

namespace vrel::clipboardproto {

namespace {

// `bytes` at `rate` bytes per second, cut to whole nanoseconds.
Duration timeFor(std::int64_t bytes, std::int64_t rate) {
  return Duration(static_cast<Duration::rep>(static_cast<double>(bytes) / static_cast<double>(rate) * 1e9));
}

}  // namespace

BulkPacer::BulkPacer(const BulkOptions& options, const Clock& clock)
    : options_(limits(options)), clock_(clock), next_(clock.now()) {}

Result<void> BulkPacer::wait(const Context& ctx, std::int64_t bytes) {
  if (auto e = ctx.err()) return *std::move(e);
  std::int64_t rate = options_.BytesPerSecond;
  if (options_.Rate) {
    if (const std::int64_t live = options_.Rate(); live > 0) rate = live;
  }
  const Duration credit = timeFor(static_cast<std::int64_t>(chunkSize), rate);
  const MonoTime now = clock_.now();
  if (next_ < now - credit) next_ = now - credit;
  next_ += timeFor(bytes, rate);
  if (next_ - now < kMinPacerSleep) return ok();
  if (waitFirst({&ctx}, Deadline::at(next_), clock_) == 0) return *ctx.err();
  return ok();
}

}  // namespace vrel::clipboardproto
