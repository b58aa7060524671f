#include "sessiondiag/monitor.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/format.h"
#include "base/utf16.h"
#include "installlayout/payload_names.h"
#include "win/errors.h"
#include "win/system_version.h"

namespace vrel::sessiondiag {

namespace {

struct WindowsVersion {
  win::SystemVersion version;
};

void encodeJson(json::Writer& w, const WindowsVersion& v) {
  auto o = w.object();
  o.field("architecture", "amd64");
  o.field("build", v.version.build);
  o.field("major", v.version.major);
  o.field("minor", v.version.minor);
}

struct Disappeared {
  const Process& process;
};

void encodeJson(json::Writer& w, const Disappeared& d) {
  auto o = w.object();
  o.field("kind", d.process.kind);
  o.field("note", "exit_or_crash_not_determined");
  o.field("pid", d.process.pid);
}

struct QueryFailed {};

void encodeJson(json::Writer& w, const QueryFailed&) {
  auto o = w.object();
  o.field("ok", false);
}

struct QueryDone {
  double lookbackSeconds = 0;
  uint64_t newEvents = 0;
  bool possiblyTruncated = false;
};

void encodeJson(json::Writer& w, const QueryDone& q) {
  auto o = w.object();
  o.field("lookback_seconds", q.lookbackSeconds);
  o.field("max_results", kMaxFaultEvents);
  o.field("new_events", q.newEvents);
  o.field("ok", true);
  o.field("possibly_truncated", q.possiblyTruncated);
}

bool sameProcess(const Process& a, const Process& b) { return a.pid == b.pid && a.created100ns == b.created100ns; }

// Whether `list` holds a process with a's pid and creation time.
bool holds(const std::vector<Process>& list, const Process& a) {
  return std::any_of(list.begin(), list.end(), [&](const Process& b) { return sameProcess(a, b); });
}

std::optional<int64_t> integer(const json::Value& v) {
  const std::string& literal = v.numberLiteral();
  int64_t n = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
  if (literal.empty() || ec != std::errc() || end != literal.data() + literal.size()) return std::nullopt;
  return n;
}

// The query's answer: its rows (objects) and the number of events it read, or nothing when
// the output is not that.
struct FaultRows {
  std::vector<const json::Value*> rows;
  double scanned = 0;
};

std::optional<FaultRows> readRows(const json::Value& answer) {
  const json::Value* rows = answer.find("rows");
  const json::Value* scanned = answer.find("scanned");
  if (rows == nullptr || rows->asArray() == nullptr || scanned == nullptr || !scanned->asNumber()) return std::nullopt;
  FaultRows out;
  out.scanned = *scanned->asNumber();
  for (const json::Value& row : *rows->asArray()) {
    if (row.asObject() == nullptr) return std::nullopt;
    out.rows.push_back(&row);
  }
  return out;
}

// A row's fields with sorted keys, as data objects are written.
std::map<std::string, json::Value> sortedFields(const json::Value& row) {
  std::map<std::string, json::Value> fields;
  for (const json::Member& m : *row.asObject()) fields[m.key] = m.value;
  return fields;
}

}  // namespace

// Stops on any error and writes UTF-8. Finding no event is an empty answer; any other failure
// of the log query exits with 2, a later error with the failure code of the stop.
const std::string_view kFaultQueryScript = R"PS($ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$from = [DateTime]::Parse('__FROM__', [Globalization.CultureInfo]::InvariantCulture, [Globalization.DateTimeStyles]::AdjustToUniversal)
try {
  $events = @(Get-WinEvent -FilterHashtable @{ LogName = 'Application'; Id = 1000, 1001, 1002; StartTime = $from.ToLocalTime() } -MaxEvents 256)
} catch {
  if ($_.FullyQualifiedErrorId -like 'NoMatchingEventsFound*') { Write-Output '{"rows":[],"scanned":0}'; exit 0 }
  exit 2
}
function Clean([string]$value) {
  if ([string]::IsNullOrEmpty($value) -or $value.Length -gt 128 -or $value -match '[\\/]') { return $null }
  return $value
}
$rows = @()
foreach ($e in $events) {
  $data = @{}
  foreach ($d in ([xml]$e.ToXml()).Event.EventData.Data) { if ($d.Name) { $data[$d.Name] = [string]$d.'#text' } }
  $app = $data['AppName']
  if (-not $app) { $app = $data['P1'] }
  if (-not ($app -match '^archicad[^\\/]*\.exe$' -or $app -ieq 'gsreport.exe')) { continue }
  if ($e.Id -eq 1001 -and $data['EventName'] -eq 'APPCRASH') {
    $data['AppVersion'] = $data['P2']; $data['ModuleName'] = $data['P4']; $data['ModuleVersion'] = $data['P5']
    $data['ExceptionCode'] = $data['P7']; $data['FaultingOffset'] = $data['P8']
  }
  if ($data['ModuleName']) { $data['ModuleName'] = Split-Path -Leaf $data['ModuleName'] }
  $row = [ordered]@{
    record_id = [int64]$e.RecordId
    event_id = $e.Id
    utc = $e.TimeCreated.ToUniversalTime().ToString("yyyy-MM-dd'T'HH:mm:ss.fffffff'Z'")
    application = Split-Path -Leaf $app
  }
  foreach ($name in 'AppVersion', 'ModuleName', 'ModuleVersion', 'ExceptionCode', 'FaultingOffset', 'ProcessId', 'HangType', 'ReportId') {
    $value = Clean $data[$name]
    if ($null -ne $value) { $row[$name] = $value }
  }
  $rows += , $row
}
Write-Output (ConvertTo-Json -Compress -Depth 4 ([ordered]@{ rows = $rows; scanned = $events.Count }))
)PS";

void encodeJson(json::Writer& w, const Process& p) {
  auto o = w.object();
  o.field("pid", p.pid);
  o.field("kind", p.kind);
  o.field("working_set_bytes", p.workingSetBytes);
  o.field("private_bytes", p.privateBytes);
  o.field("cpu_100ns", p.cpu100ns);
  o.field("handles", p.handles);
  o.field("created_100ns", p.created100ns);
  o.field("metrics_ok", p.metricsOk);
}

std::string processKind(std::u16string_view exeFile) {
  std::string name = utf16::toUtf8(exeFile);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool exe = name.ends_with(".exe");
  if (exe && name.starts_with("archicad")) return "archicad";
  if (name == "gsreport.exe") return "gsreport";
  // Our programs also by the names they have as installed, which do not begin with "vrel-".
  if ((exe && name.starts_with("vrel-")) || installlayout::IsProgramFile(name)) return "vrel";
  return "";
}

Result<std::vector<Process>> ProcessSnapshot(win::ProcessList& processes) {
  const win::HANDLE snapshot = TRY(processes.createToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0));
  std::vector<Process> sample;
  win::PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  Result<void> step = processes.process32First(snapshot, entry);
  while (step) {
    const std::u16string_view exe(entry.szExeFile);
    if (std::string kind = processKind(exe.substr(0, exe.find(u'\0'))); !kind.empty()) {
      Process p{.pid = entry.th32ProcessID, .kind = std::move(kind)};
      if (auto process = processes.openProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, false, p.pid)) {
        if (auto times = processes.getProcessTimes(*process)) {
          p.created100ns = times->creation;
          p.cpu100ns = times->kernel + times->user;
        }
        p.handles = processes.getProcessHandleCount(*process).value_or(0);
        win::PROCESS_MEMORY_COUNTERS_EX counters;
        if (processes.getProcessMemoryInfo(*process, counters, sizeof counters)) {
          p.workingSetBytes = counters.WorkingSetSize;
          p.privateBytes = counters.PrivateUsage;
          p.metricsOk = true;
        }
        (void)processes.closeHandle(*process);
      }
      sample.push_back(std::move(p));
    }
    step = processes.process32Next(snapshot, entry);
  }
  (void)processes.closeHandle(snapshot);
  if (win::errorCode(step.error()) != win::ERROR_NO_MORE_FILES) return step.error();
  return sample;
}

Monitor::Monitor(std::shared_ptr<Recorder> r, MonitorOptions options)
    : r_(std::move(r)),
      clock_(options.clock != nullptr ? *options.clock : systemClock()),
      processes_(options.processes != nullptr ? *options.processes : win::processList()),
      programs_(options.programs != nullptr ? *options.programs : win::systemPrograms()),
      cancel_(Context::background(clock_)) {}

Monitor::~Monitor() { Stop(); }

void Monitor::Stop() {
  cancel_.cancel();
  if (task_.joinable()) task_.join();
}

std::unique_ptr<Monitor> StartMonitor(std::shared_ptr<Recorder> r, MonitorOptions options) {
  std::unique_ptr<Monitor> m(new Monitor(std::move(r), options));
  Monitor* raw = m.get();
  m->task_ = std::thread([raw] {
    raw->run();
    raw->done_.close();
  });
  return m;
}

void Monitor::run() {
  // The ticks are counted from before the work they time, so a clock that moves while a
  // sample is taken is never missed.
  const MonoTime started = clock_.now();
  MonoTime nextSample = started + kSampleInterval;
  MonoTime nextQuery = started + kQueryInterval;
  if (auto version = win::rtlGetVersion()) r_->Record("windows_version", WindowsVersion{*version});
  sample();
  const Context& ctx = cancel_.context();
  while (!r_->Error()) {
    if (waitFirst({&ctx}, Deadline::at(std::min(nextSample, nextQuery)), clock_) == 0) return;
    const MonoTime now = clock_.now();
    // A ticker keeps one tick that fell while its reader was busy and drops the others.
    if (now >= nextQuery) {
      CollectEvents(ctx);
      while (nextQuery <= now) nextQuery += kQueryInterval;
    }
    if (now >= nextSample) {
      sample();
      while (nextSample <= now) nextSample += kSampleInterval;
    }
  }
}

void Monitor::sample() {
  auto current = ProcessSnapshot(processes_);
  if (!current) {
    r_->Record("process_sample_failed");
    return;
  }
  for (const Process& p : *current) {
    if (!holds(previous_, p)) r_->Record("process_observed", p);
  }
  for (const Process& p : previous_) {
    if (!holds(*current, p)) r_->Record("process_disappeared", Disappeared{p});
  }
  std::optional<std::vector<Process>> listed;
  if (!current->empty()) listed = *current;
  r_->Record("process_sample", listed);
  previous_ = std::move(*current);
}

void Monitor::CollectEvents(const Context& parent) {
  std::lock_guard lock(eventMu_);
  collectEvents(parent);
}

void Monitor::TryCollectEvents(const Context& parent) {
  std::unique_lock lock(eventMu_, std::try_to_lock);
  if (lock.owns_lock()) collectEvents(parent);
}

void Monitor::collectEvents(const Context& parent) {
  CancelSource limit(parent, Deadline::after(parent.clock(), kQueryLimit));
  WallTime from = r_->Started();
  if (lastQuery_ && *lastQuery_ - kQueryOverlap > from) from = *lastQuery_ - kQueryOverlap;
  std::string script(kFaultQueryScript);
  script.replace(script.find("__FROM__"), 8, formatTime(from));
  const std::vector<std::u16string> arguments{u"-NoLogo", u"-NoProfile", u"-NonInteractive", u"-Command",
                                              utf16::fromUtf8(script)};
  const WallTime started = clock_.wallNow();
  auto ran = programs_.run(limit.context(), u"powershell.exe", arguments, win::CREATE_NO_WINDOW);
  std::optional<json::Value> answer;
  if (ran && ran->exitCode == 0) {
    if (auto parsed = json::parse(ran->output, json::Mode{.duplicates = json::Duplicates::kLastWins})) {
      answer = std::move(*parsed);
    }
  }
  const std::optional<FaultRows> rows = answer ? readRows(*answer) : std::nullopt;
  if (!rows) {
    r_->Record("windows_events_query", QueryFailed{});
    return;
  }
  lastQuery_ = started;
  QueryDone done;
  for (const json::Value* row : rows->rows) {
    const json::Value* id = row->find("record_id");
    const std::optional<int64_t> recordId = id != nullptr ? integer(*id) : std::nullopt;
    if (!recordId || !seen_.insert(*recordId).second) continue;
    r_->Record("windows_application_fault", sortedFields(*row));
    ++done.newEvents;
  }
  done.lookbackSeconds = std::chrono::duration<double>(clock_.wallNow() - from).count();
  done.possiblyTruncated = rows->scanned >= kMaxFaultEvents;
  r_->Record("windows_events_query", done);
}

}  // namespace vrel::sessiondiag
