// Clipboard API traces: while diagnostics are on, every clipboard call of the agent is recorded
// at its begin and its end with the program that owns the clipboard, and every reported change
// once. A background writer sends the records as "diagnostic" events; when it falls behind,
// records are dropped (never waited for) and the next one that gets through says how many.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "clipboardagent/output.h"
#include "sessiondiag/trace.h"
#include "win/program_desktop.h"

namespace vrel::clipboardagent {

inline constexpr size_t kTraceQueuePlaces = 512;
inline constexpr size_t kMaxTracedFormats = 64;

class Tracer {
 public:
  // Starts the writer.
  Tracer(win::ProgramDesktop& desktop, std::shared_ptr<Output> output, const Clock& clock);
  // Stops the writer as finish() does, if that has not been done.
  ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Main thread only, like the traced calls: records made before a switch off are still written.
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

  // The traced calls. Their results are the calls' own.
  Result<void> openClipboard(win::HWND owner);
  Result<void> closeClipboard();
  Result<void> emptyClipboard();
  Result<win::HGLOBAL> getClipboardData(win::UINT format);
  Result<win::HGLOBAL> setClipboardData(win::UINT format, win::HGLOBAL memory);
  Result<size_t> globalSize(win::HGLOBAL memory);

  // The record of a change about to be reported.
  void recordChange(win::DWORD sequence, uint64_t bytes, int64_t count);

  // Hands one record to the writer without waiting; dropped when the queue is full.
  void queue(sessiondiag::Trace trace);

  struct Owner {
    win::DWORD processId = 0;
    std::string_view category;
  };
  // The program that owns the clipboard now.
  Owner clipboardOwner();

  // Lets the writer write what is queued and stops it; gives up after `limit`, leaving a
  // writer stuck on a blocked output to the end of the process.
  void finish(Duration limit);

 private:
  struct Writer;
  sessiondiag::Trace begin(std::string_view operation);
  // The end record of a call made since `started`; a failed call's system code when it has one.
  void end(sessiondiag::Trace record, MonoTime started, bool success, const Error* failure);
  template <typename T>
  void end(sessiondiag::Trace record, MonoTime started, const Result<T>& result);
  // Makes the call between its begin and end records while diagnostics are on; `format` is the
  // format it asks for, and `complete` adds to the end record what the result tells.
  template <typename Call, typename Complete>
  auto traced(std::string_view operation, std::optional<win::UINT> format, Call call, Complete complete);
  template <typename Call>
  auto traced(std::string_view operation, std::optional<win::UINT> format, Call call);

  win::ProgramDesktop& desktop_;
  const Clock& clock_;
  bool enabled_ = false;
  uint64_t counter_ = 0;
  win::UINT lastFormat_ = 0;
  std::atomic<uint64_t> dropped_{0};
  std::shared_ptr<Writer> writer_;
};

}  // namespace vrel::clipboardagent
