#include "clipboardagent/tracing.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/channel.h"
#include "win/errors.h"

namespace vrel::clipboardagent {

// Shared with its thread, which may outlive the Tracer when the output blocks at the end.
struct Tracer::Writer {
  explicit Writer(std::shared_ptr<Output> out) : output(std::move(out)) {}
  std::shared_ptr<Output> output;
  Channel<sessiondiag::Trace> queue{kTraceQueuePlaces};
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool finished = false;

  void run() {
    const Context background = Context::background();
    while (auto trace = queue.receive(background)) {
      Response line;
      line.diagnostic = std::move(*trace);
      line.event = kEventDiagnostic;
      output->write(line);
    }
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  }
};

Tracer::Tracer(win::ProgramDesktop& desktop, std::shared_ptr<Output> output, const Clock& clock)
    : desktop_(desktop), clock_(clock), writer_(std::make_shared<Writer>(std::move(output))) {
  std::thread([writer = writer_] { writer->run(); }).detach();
}

Tracer::~Tracer() { finish(1s); }

void Tracer::finish(Duration limit) {
  writer_->queue.close();
  std::unique_lock lock(writer_->mu);
  writer_->cv.wait_for(lock, limit, [&] { return writer_->ended; });
}

Tracer::Owner Tracer::clipboardOwner() {
  const win::HWND window = desktop_.getClipboardOwner();
  if (window == win::kNoWindow) return {0, sessiondiag::kOwnerUnknown};
  const win::DWORD pid = desktop_.getWindowThreadProcessId(window).processId;
  if (pid == 0) return {0, sessiondiag::kOwnerUnknown};
  // QueryFullProcessImageNameW opens the process with PROCESS_QUERY_LIMITED_INFORMATION.
  auto image = desktop_.queryFullProcessImageName(pid);
  if (!image) return {pid, sessiondiag::kOwnerUnknown};
  return {pid, sessiondiag::ownerCategory(*image)};
}

sessiondiag::Trace Tracer::begin(std::string_view operation) {
  sessiondiag::Trace t;
  t.id = ++counter_;
  const Owner owner = clipboardOwner();
  t.utc = clock_.wallNow();
  t.operation = operation;
  t.phase = sessiondiag::kBegin;
  t.ownerPid = owner.processId;
  t.owner = owner.category;
  t.sequence = desktop_.getClipboardSequenceNumber();
  return t;
}

void Tracer::end(sessiondiag::Trace t, MonoTime started, bool success, const Error* failure) {
  t.utc = clock_.wallNow();
  t.phase = sessiondiag::kEnd;
  t.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - started).count();
  t.success = success;
  if (failure != nullptr) t.errorCode = win::errorCode(*failure).value_or(0);
  queue(std::move(t));
}

template <typename T>
void Tracer::end(sessiondiag::Trace t, MonoTime started, const Result<T>& result) {
  end(std::move(t), started, result.has_value(), result ? nullptr : &result.error());
}

template <typename Call, typename Complete>
auto Tracer::traced(std::string_view operation, std::optional<win::UINT> format, Call call, Complete complete) {
  if (!enabled_) return call();
  sessiondiag::Trace t = begin(operation);
  if (format) t.format = lastFormat_ = *format;
  queue(t);
  const MonoTime started = clock_.now();
  auto result = call();
  complete(t, result);
  end(std::move(t), started, result);
  return result;
}

template <typename Call>
auto Tracer::traced(std::string_view operation, std::optional<win::UINT> format, Call call) {
  return traced(operation, format, call, [](sessiondiag::Trace&, const auto&) {});
}

Result<void> Tracer::openClipboard(win::HWND owner) {
  return traced(sessiondiag::kOpen, std::nullopt, [&] { return desktop_.openClipboard(owner); },
                [&](sessiondiag::Trace& t, const Result<void>& opened) {
                  if (!opened) return;
                  for (win::UINT format = 0; t.formats.size() < kMaxTracedFormats;) {
                    auto next = desktop_.enumClipboardFormats(format);
                    if (!next || *next == 0) break;
                    format = *next;
                    t.formats.push_back(format);
                  }
                });
}

Result<void> Tracer::closeClipboard() {
  return traced(sessiondiag::kClose, std::nullopt, [&] { return desktop_.closeClipboard(); });
}

Result<void> Tracer::emptyClipboard() {
  return traced(sessiondiag::kEmpty, std::nullopt, [&] { return desktop_.emptyClipboard(); });
}

Result<win::HGLOBAL> Tracer::getClipboardData(win::UINT format) {
  return traced(sessiondiag::kGetData, format, [&] { return desktop_.getClipboardData(format); });
}

Result<win::HGLOBAL> Tracer::setClipboardData(win::UINT format, win::HGLOBAL memory) {
  return traced(sessiondiag::kSetData, format, [&] { return desktop_.setClipboardData(format, memory); });
}

Result<size_t> Tracer::globalSize(win::HGLOBAL memory) {
  if (!enabled_) return desktop_.globalSize(memory);
  sessiondiag::Trace t = begin(sessiondiag::kGlobalSize);
  queue(t);
  const MonoTime started = clock_.now();
  auto result = desktop_.globalSize(memory);
  t.format = lastFormat_;
  t.bytes = result.value_or(0);
  // GlobalSize tells a failure by a size of 0.
  end(std::move(t), started, result && *result != 0, result ? nullptr : &result.error());
  return result;
}

void Tracer::recordChange(win::DWORD sequence, uint64_t bytes, int64_t count) {
  if (!enabled_) return;
  sessiondiag::Trace t;
  t.id = ++counter_;
  t.utc = clock_.wallNow();
  t.operation = sessiondiag::kChange;
  t.phase = sessiondiag::kObserved;
  t.sequence = sequence;
  t.bytes = bytes;
  t.count = count;
  t.success = true;
  queue(std::move(t));
}

void Tracer::queue(sessiondiag::Trace trace) {
  trace.workerPid = desktop_.getCurrentProcessId();
  const uint64_t taken = dropped_.exchange(0);
  trace.dropped = taken;
  if (!writer_->queue.trySend(std::move(trace))) dropped_.fetch_add(taken + 1);
}

}  // namespace vrel::clipboardagent
