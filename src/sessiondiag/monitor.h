// System metadata beside a recording session: the Windows version once, the watched programs'
// processes every 2 seconds (which appeared or went, their memory, handles and processor
// time), and, every 60 seconds or when asked, the application-fault entries of the Windows
// Application event log for those programs, read through a hidden PowerShell query. Only
// metadata is recorded: process names are reduced to a kind, event-log fields to short texts
// without paths.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sessiondiag/recorder.h"
#include "win/process_list.h"
#include "win/system_programs.h"

namespace vrel::sessiondiag {

inline constexpr Duration kSampleInterval = 2s;
inline constexpr Duration kQueryInterval = 60s;
inline constexpr Duration kQueryLimit = 12s;
inline constexpr Duration kQueryOverlap = 120s;
inline constexpr int kMaxFaultEvents = 256;

// One sampled process; two are the same process when pid and creation time are equal.
struct Process {
  uint32_t pid = 0;
  std::string kind;  // "archicad", "gsreport" or "vrel"
  uint64_t workingSetBytes = 0;
  uint64_t privateBytes = 0;
  uint64_t cpu100ns = 0;  // kernel plus user time
  uint32_t handles = 0;
  uint64_t created100ns = 0;  // FILETIME
  bool metricsOk = false;     // the memory counters could be read
};
void encodeJson(json::Writer& w, const Process& p);

// The kind of a process by its image name, compared lower-cased: "archicad", "gsreport" or
// "vrel" (ours, by the "vrel-" prefix or an installed program's name); empty: not watched.
std::string processKind(std::u16string_view exeFile);

// One sample of the watched processes, in the order of the snapshot.
Result<std::vector<Process>> ProcessSnapshot(win::ProcessList& processes);

// The PowerShell script of the event-log query, "__FROM__" standing for the window's start.
extern const std::string_view kFaultQueryScript;

struct MonitorOptions {
  // Tests only: the clock of the tickers and of the query window, the process list and the
  // system programs (this process's by default).
  const Clock* clock = nullptr;
  win::ProcessList* processes = nullptr;
  win::SystemPrograms* programs = nullptr;
};

class Monitor {
 public:
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  // Stops the task.
  ~Monitor();

  // Ends the task and waits for it.
  void Stop();
  // Runs one event-log query now, after a query already running has finished.
  void CollectEvents(const Context& parent);
  // Runs one query now unless one is running, in which case it returns at once.
  void TryCollectEvents(const Context& parent);
  // Ready once the task has ended.
  const Selectable& Done() const { return done_; }

 private:
  friend std::unique_ptr<Monitor> StartMonitor(std::shared_ptr<Recorder> r, MonitorOptions options);
  Monitor(std::shared_ptr<Recorder> r, MonitorOptions options);
  void run();
  void sample();
  // Under eventMu_.
  void collectEvents(const Context& parent);

  std::shared_ptr<Recorder> r_;
  const Clock& clock_;
  win::ProcessList& processes_;
  win::SystemPrograms& programs_;
  CancelSource cancel_;
  Channel<bool> done_{1};  // closed when the task has ended

  std::vector<Process> previous_;  // the task's own

  std::mutex eventMu_;  // one query at a time; guards what follows
  std::set<int64_t> seen_;
  std::optional<WallTime> lastQuery_;

  std::thread task_;
};

// Starts the monitor task on `r` and returns at once.
std::unique_ptr<Monitor> StartMonitor(std::shared_ptr<Recorder> r, MonitorOptions options = {});

}  // namespace vrel::sessiondiag
