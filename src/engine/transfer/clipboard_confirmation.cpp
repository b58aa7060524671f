// A large outgoing clipboard send waits, once its size is known and before it dials, until the
// user lets it go. Only the question of the current send can be answered, and only once.
#include <fmt/format.h>

#include "engine/engine.h"

namespace vrel::engine {

namespace {
// The settings' megabytes are decimal.
constexpr int64_t kConfirmUnit = 1'000'000;
}  // namespace

Result<void> Engine::awaitClipboardConfirmation(const Context& ctx, uint64_t generation, const std::string& id,
                                                int64_t total, const TransferReporter& report) {
  if (std::optional<Error> ended = ctx.err()) return *ended;
  const int64_t threshold = store_->Configuration().ClipboardConfirmMB;
  if (threshold <= 0 || total <= threshold * kConfirmUnit) return ok();

  auto question = std::make_shared<ClipboardConfirmation>();
  question->id = id;
  question->generation = generation;
  question->ctx = ctx;
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    // Another local state or another send began meanwhile.
    if (clipboardTransfers_.generation != generation || ctx.done()) return Error::of(kCancelled);
    clipboardTransfers_.confirmation = question;
  }
  report(kStatusConfirmationRequired, 0, total, fmt::format("Limite : {} Mo", threshold));
  (void)waitFirst({&ctx, question->answer.get()}, Deadline::never(), ctx.clock());
  {
    std::lock_guard lock(clipboardTransfers_.mu);
    if (clipboardTransfers_.confirmation == question) clipboardTransfers_.confirmation.reset();
  }
  // A send that ended while the answer came is not confirmed.
  if (std::optional<Error> ended = ctx.err()) return *ended;
  return ok();
}

Result<void> Engine::confirmClipboardTransfer(std::string_view id) {
  std::lock_guard lock(clipboardTransfers_.mu);
  const std::shared_ptr<ClipboardConfirmation>& question = clipboardTransfers_.confirmation;
  if (!question || id.empty() || id != question->id || question->generation != clipboardTransfers_.generation ||
      question->ctx.done()) {
    return Error(std::string(kErrConfirmationExpired));
  }
  // Never blocks: one place, and the question is cleared with this one signal.
  (void)question->answer->trySend(true);
  clipboardTransfers_.confirmation.reset();
  return ok();
}

}  // namespace vrel::engine
