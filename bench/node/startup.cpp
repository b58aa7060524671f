// Start-up: from starting the node program to its "engine_ready" event, with a fresh data
// folder (a new identity) and with the folder of an earlier run, beside a start of the same
// program that exits at once (its help text).
#include <fmt/format.h>

#include "base/lines.h"
#include "base/process.h"
#include "scenarios.h"

namespace vrel::bench {

namespace {

std::vector<std::pair<std::string, std::string>> nodeEnvironment(const Settings& s) {
  return {{"XDG_CONFIG_HOME", s.folder + "/start/roaming"}, {"VREL_WIN_MACHINE_ID", "vrel-bench-start"}};
}

Result<Nanos> startToReady(const Settings& s, const std::string& dataDir) {
  const Nanos began = monotonicNanos();
  Process node = TRY(Process::start({.program = s.nodeProgram,
                                     .args = {"--data-dir", dataDir, "--listen", "127.0.0.1:0", "--name", "bench"},
                                     .addedEnv = nodeEnvironment(s),
                                     .input = Stdio::kPipe,
                                     .output = Stdio::kPipe,
                                     .errors = Stdio::kNull}));
  LineReader lines(*node.output(), 1 << 20);
  std::optional<Nanos> ready;
  while (!ready) {
    auto line = lines.next();
    if (!line) return wrap(line.error(), "node ended before engine_ready");
    if (line->find(R"("event":"engine_ready")") != std::string::npos) ready = monotonicNanos() - began;
  }
  // The end of its input stops the node; what it says meanwhile is read so it never blocks.
  node.input()->close();
  while (lines.next()) {
  }
  if (!node.wait(Deadline::after(systemClock(), 10s))) (void)node.kill();
  return *ready;
}

Result<Nanos> startAndExit(const Settings& s) {
  const Nanos began = monotonicNanos();
  Process node = TRY(Process::start({.program = s.nodeProgram, .args = {"-help"}, .addedEnv = nodeEnvironment(s)}));
  TRY(node.wait());
  return monotonicNanos() - began;
}

}  // namespace

Result<void> benchStartup(const Settings& s, Table& table) {
  std::vector<Nanos> fresh, existing, bare;
  for (int i = 0; i < s.startRuns; ++i) {
    fresh.push_back(TRY(startToReady(s, fmt::format("{}/start/fresh-{}", s.folder, i))));
    existing.push_back(TRY(startToReady(s, s.folder + "/start/fresh-0")));
    bare.push_back(TRY(startAndExit(s)));
  }
  const Summary f = summarize(fresh), e = summarize(existing), b = summarize(bare);
  table.section(fmt::format("Start-up: process start to engine_ready (median of {})", s.startRuns));
  const std::string bareText = duration(b.p50) + " (start and exit)";
  table.row("fresh data folder", duration(f.p50), bareText,
            ratioOf(static_cast<double>(f.p50), static_cast<double>(b.p50)));
  table.row("existing data folder", duration(e.p50), bareText,
            ratioOf(static_cast<double>(e.p50), static_cast<double>(b.p50)));
  return ok();
}

}  // namespace vrel::bench
