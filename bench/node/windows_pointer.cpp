// The pointer path with the Windows node under Wine as B. A is the Linux node of this process on a
// host of its own, its simulated desktop driven open-loop as in the Linux pair; B is the Windows
// build's node on another host, injecting into Wine's desktop, which covers the X screen. Each
// injected move is timed where a Windows program sees it: the low-level mouse hook of the input
// tool writes a line per move, and this process times the line as it reads it, so the hook's
// dispatch and the pipe are part of every figure. Beside it, in turns, the same timing point fed
// by Wine's own input: XTest moves on the X display, through Wine's desktop to the same hook.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <thread>

#include "lan_hosts.h"
#include "node_process.h"
#include "pointer_path.h"
#include "scenarios.h"
#include "win/driver.h"
#include "windows_computer.h"
#include "windows_host.h"

namespace vrel::bench {

namespace {

using interop::XPoint;

// The walks are laid out for B's screen, and Wine's desktop is the X screen.
constexpr XPoint kScreen{1920, 1080};
constexpr Nanos kSlice = kSecond;
// A slice ends once the hook has seen nothing for this long; a backlog that drains longer than
// the limit leaves its moves lost.
constexpr Nanos kQuiet = 300 * kMilli;
constexpr Nanos kDrainLimit = 30 * kSecond;
constexpr auto kPatience = interop::kWineNodePatience;
// Far below the rates B holds under Wine, so that the crossing does not end the session.
constexpr Nanos kCrossingPace = 20 * kMilli;
constexpr int kCrossingStep = 10;
// Where the walks of XTest moves start: any pixel, each walk is matched on its own lines.
constexpr XPoint kReferenceStart{300, 200};

// One "hook move <x> <y> injected|physical" line of the input tool.
struct HookMove {
  int64_t x = 0;
  int64_t y = 0;
  bool injected = false;
};

std::optional<HookMove> hookMove(std::string_view line) {
  constexpr std::string_view kHead = "hook move ";
  if (!line.starts_with(kHead)) return std::nullopt;
  line.remove_prefix(kHead.size());
  HookMove m;
  const char* end = line.data() + line.size();
  auto x = std::from_chars(line.data(), end, m.x);
  if (x.ec != std::errc() || x.ptr == end) return std::nullopt;
  auto y = std::from_chars(x.ptr + 1, end, m.y);
  if (y.ec != std::errc()) return std::nullopt;
  m.injected = std::string_view(y.ptr, end) == " injected";
  return m;
}

Nanos monotonicOf(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The Wine side: its node, the tool whose hook times the moves, and the processes of Wine's own
// that carry input (its server, and its desktop, which reads the X display).
struct WineSide {
  interop::WineNode* node = nullptr;
  interop::WineProcess* watcher = nullptr;
  pid_t nodePid = 0, watcherPid = 0, serverPid = 0, desktopPid = 0;

  struct Cpu {
    Nanos node = 0, watcher = 0, server = 0, desktop = 0;
    Cpu operator-(const Cpu& o) const {
      return {node - o.node, watcher - o.watcher, server - o.server, desktop - o.desktop};
    }
    Cpu& operator+=(const Cpu& o) {
      node += o.node, watcher += o.watcher, server += o.server, desktop += o.desktop;
      return *this;
    }
  };
  Cpu cpu() const {
    return {processCpuNanos(nodePid), processCpuNanos(watcherPid), processCpuNanos(serverPid),
            processCpuNanos(desktopPid)};
  }

  // Waits until the hook has seen nothing new for kQuiet.
  void waitQuiet() const {
    const Nanos limit = monotonicNanos() + kDrainLimit;
    size_t seen = watcher->lineCount();
    Nanos quietSince = monotonicNanos();
    while (monotonicNanos() - quietSince < kQuiet && monotonicNanos() < limit) {
      std::this_thread::sleep_for(20ms);
      if (const size_t now = watcher->lineCount(); now != seen) {
        seen = now;
        quietSince = monotonicNanos();
      }
    }
  }

  // The moves of `walk` the hook saw from line `from` on, injected ones or physical ones.
  std::vector<Arrival> arrivals(size_t from, const Walk& walk, bool injected, std::optional<XPoint>* last) const {
    std::vector<Arrival> out;
    for (const auto& [at, line] : watcher->output().timedLines(from)) {
      const auto m = hookMove(line);
      if (!m || m->injected != injected) continue;
      if (last != nullptr) *last = XPoint{static_cast<int>(m->x), static_cast<int>(m->y)};
      if (auto move = walk.moveTo(m->x, m->y)) out.push_back({*move, monotonicOf(at)});
    }
    return out;
  }
};

// The runs of one rate: the path and the reference, with the Wine side's CPU during each.
struct RateRuns {
  PathRun path, reference;
  WineSide::Cpu pathCpu, referenceCpu;
};

// The warnings B logged from its line `from` on.
std::string warningsOf(interop::WineNode& node, size_t from) {
  std::string warnings;
  for (const auto& [at, line] : node.process().output().timedLines(from)) {
    auto v = json::parse(line, json::kStrict);
    if (!v || e2e::textOf(*v, "event") != "log" || e2e::textOf(*v, "level") != "warning") continue;
    warnings += (warnings.empty() ? "" : "; ") + e2e::textOf(*v, "message");
  }
  return warnings;
}

// Where B's pointer is, once A's crossed at `crossed` (its event count then): one more move on
// A, as the hook sees it.
Result<XPoint> pointerOnB(BenchNode& a, const WineSide& wine, size_t crossed, size_t fromWindows) {
  const size_t from = wine.watcher->lineCount();
  TRY(a.desktop().driver().moveBy(1, 0));
  std::optional<XPoint> at;
  const int found = wine.watcher->output().waitFor(
      [&](const std::string& line) {
        const auto m = hookMove(line);
        if (m && m->injected) at = XPoint{static_cast<int>(m->x), static_cast<int>(m->y)};
        return at.has_value();
      },
      from, kPatience);
  if (found < 0) {
    if (a.waitFor(sessionIs("source", "connected_local"), 0s, crossed)) {
      return Error("B ended the session as the pointer crossed: " + warningsOf(*wine.node, fromWindows));
    }
    return Error("the hook never saw the Windows node's move:\n" + wine.watcher->transcript());
  }
  return *at;
}

// Physical moves on A from B's pointer at `b`, timed at the hook; `b` follows the pointer.
Result<PathRun> runWindowsPath(BenchNode& a, const WineSide& wine, XPoint& b, int rate, Nanos duration,
                               WineSide::Cpu& cpu) {
  win::Driver& hand = a.desktop().driver();
  const Walk walk = Walk::plan(b.x, b.y, movesIn(rate, duration));
  const size_t from = wine.watcher->lineCount();
  const Usage a0 = Usage::ofThisProcess();
  const Nanos system0 = namedThreadsCpuNanos(win::kInputThreadName);
  const WineSide::Cpu wine0 = wine.cpu();
  Schedule schedule(rate, duration);
  const Nanos handCpu = TRY(sendOpenLoop(schedule, [&](size_t i) {
    hand.deviceMoveBy(walk.steps[i].first, walk.steps[i].second);
    return ok();
  }));
  TRY(hand.settle());
  wine.waitQuiet();
  const Nanos systemCpu = namedThreadsCpuNanos(win::kInputThreadName) - system0;
  const Usage a1 = Usage::ofThisProcess();
  const WineSide::Cpu used = wine.cpu() - wine0;
  cpu += used;

  std::optional<XPoint> last;
  PathRun run;
  account(run, schedule, wine.arrivals(from, walk, true, &last));
  // The Windows node moves on from where its last move went, whatever the hook missed.
  if (last) b = *last;
  run.a = Side{.cpu = a1.cpu - a0.cpu - handCpu - systemCpu};
  run.b = Side{.cpu = used.node};
  run.systemCpu = systemCpu;
  return run;
}

// XTest moves on the X display at the same rate, timed at the same hook.
Result<PathRun> runWineReference(interop::XDisplay& x, const WineSide& wine, int rate, Nanos duration,
                                 WineSide::Cpu& cpu) {
  const Walk walk = Walk::plan(kReferenceStart.x, kReferenceStart.y, movesIn(rate, duration));
  const size_t from = wine.watcher->lineCount();
  const WineSide::Cpu wine0 = wine.cpu();
  Schedule schedule(rate, duration);
  TRY(sendOpenLoop(schedule, [&](size_t i) { return x.moveTo({walk.points[i].first, walk.points[i].second}); }));
  wine.waitQuiet();
  cpu += wine.cpu() - wine0;
  PathRun run;
  account(run, schedule, wine.arrivals(from, walk, false, nullptr));
  return run;
}

// CPU per 1,000 moves taken: where B ends the session, most moves never come.
void addRows(Table& table, int rate, const RateRuns& r) {
  const std::string at = fmt::format(" at {}/s", rate);
  addLatencyRows(table, at, r.path, r.reference, "XTest move to the same hook");
  const size_t moves = r.path.moves - r.path.lost, xMoves = r.reference.moves - r.reference.lost;
  table.note("CPU of A, the Linux node, per 1,000 moves taken" + at, perThousand(r.path.a.cpu, moves));
  table.note("CPU of A's system input thread per 1,000 moves taken" + at, perThousand(r.path.systemCpu, moves));
  table.note("CPU of B, the Windows node under Wine, per 1,000 moves taken" + at, perThousand(r.pathCpu.node, moves));
  table.note("CPU of Wine's server / the hook's program per 1,000 moves taken" + at,
             perThousand(r.pathCpu.server, moves) + " / " + perThousand(r.pathCpu.watcher, moves));
  table.note("CPU of Wine's server / desktop / the hook's program per 1,000 XTest moves taken" + at,
             perThousand(r.referenceCpu.server, xMoves) + " / " + perThousand(r.referenceCpu.desktop, xMoves) + " / " +
                 perThousand(r.referenceCpu.watcher, xMoves));
}

// Pushes A's pointer onto B, and starts the hook's program (`watcher`) once it is there, so that
// the crossing is the node's alone. Where B's pointer then is.
Result<XPoint> crossAndWatch(BenchNode& a, interop::WindowsHost& host, WineSide& wine,
                             std::unique_ptr<interop::WineProcess>& watcher) {
  wine.watcher = nullptr;
  watcher.reset();
  const size_t fromWindows = wine.node->lineCount();
  TRY(crossToB(a, kCrossingPace, kCrossingStep));
  const size_t crossed = a.eventCount();
  watcher = TRY(host.watch("moves", 24 * 3600));
  wine.watcher = watcher.get();
  // The host's desktop is held by another run of the same program.
  wine.watcherPid = interop::programOn(wine.nodePid, "vrel-wine-input.exe", [](const std::vector<std::string>& args) {
    return std::ranges::any_of(args, [](const std::string& arg) { return arg.starts_with("watch moves"); });
  });
  if (wine.watcherPid == 0) return Error("the input tool has no Linux process on the Windows host");
  return pointerOnB(a, wine, crossed, fromWindows);
}

// What the Wine side spends with the pointer on B and nothing moving, beside which its CPU per
// 1,000 moves reads.
void addIdleRows(Table& table, const WineSide& wine) {
  constexpr auto kIdle = 2s;
  const WineSide::Cpu cpu0 = wine.cpu();
  const Nanos t0 = monotonicNanos();
  std::this_thread::sleep_for(kIdle);
  const WineSide::Cpu used = wine.cpu() - cpu0;
  const double elapsed = static_cast<double>(monotonicNanos() - t0);
  const auto share = [&](Nanos cpu) { return fmt::format("{:.1f}%", 100.0 * static_cast<double>(cpu) / elapsed); };
  table.note("CPU of B / Wine's server / desktop / the hook's program, nothing moving",
             share(used.node) + " / " + share(used.server) + " / " + share(used.desktop) + " / " + share(used.watcher));
}

// The part that runs on A's host: this thread is in its network.
Result<void> benchOnHostA(const Settings& settings, Table& table, interop::WindowsHost& host, interop::XDisplay& x,
                          WineSide& wine, const std::string& idWindows) {
  NodeOptions options;
  options.folder = settings.folder + "/linux";
  options.name = "bench-linux";
  auto a = TRY(BenchNode::create(options));
  TRY(a->run());
  if (!a->waitFor(peerFound(idWindows), kPatience)) return Error("the Linux node never found the Windows one");
  TRY(pairWithWindows(*a, *wine.node, idWindows));
  TRY(shareTowardB(*a, idWindows));
  std::unique_ptr<interop::WineProcess> watcher;
  XPoint b = TRY(crossAndWatch(*a, host, wine, watcher));

  table.section("Pointer path, the Windows node under Wine as B: physical move on A to the move B injected, seen by "
                "a low-level mouse hook on Wine's desktop");
  addIdleRows(table, wine);
  const auto cameBack = [&](size_t from) { return a->waitFor(sessionIs("source", "connected_local"), 0s, from); };
  for (int rate : settings.windowsRates) {
    RateRuns runs;
    std::optional<std::string> ended;  // B's warnings
    Nanos done = 0;
    for (; done < settings.pointerDuration; done += kSlice) {
      const Nanos slice = std::min(kSlice, settings.pointerDuration - done);
      const size_t from = a->eventCount();
      const size_t fromWindows = wine.node->lineCount();
      runs.path.add(TRY(runWindowsPath(*a, wine, b, rate, slice, runs.pathCpu)));
      runs.reference.add(TRY(runWineReference(x, wine, rate, slice, runs.referenceCpu)));
      // B ends the session when its moves fall too far behind (it says why): the rate was not
      // held.
      if (cameBack(from)) {
        ended = warningsOf(*wine.node, fromWindows);
        break;
      }
    }
    addRows(table, rate, runs);
    if (!ended) continue;
    table.note(fmt::format("session at {}/s", rate),
               fmt::format("ended by B in second {} of {}: {}", done / kSecond + 1, settings.pointerDuration / kSecond,
                           ended->empty() ? "no warning" : *ended));
    if (!a->waitFor(sessionIs("source", "connected_local"), kPatience, a->eventCount() - 1)) {
      return Error("sharing never came back after B ended it");
    }
    b = TRY(crossAndWatch(*a, host, wine, watcher));
  }
  return stopSharing(*a);
}

}  // namespace

Result<void> benchPointerWithWindowsNode(const Settings& settings, Table& table) {
  const interop::WindowsNodePrograms programs = TRY(windowsProgramsIn(settings.windowsBuild));
  auto x = TRY(interop::XDisplay::open());
  if (x->screenSize() != kScreen) {
    return Error(fmt::format("the X screen is {} x {}, not {} x {}", x->screenSize().x, x->screenSize().y, kScreen.x,
                             kScreen.y));
  }
  auto hosts = TRY(e2e::LanHosts::create(2));
  auto host = TRY(interop::WindowsHost::create(programs, VREL_BENCH_WINE_PREFIX, *x, (*hosts)[1].netns));
  interop::WineNode windows = TRY(host->startNode(settings.folder + "/windows", "bench-windows"));
  const auto ready = windows.waitEvent("engine_ready", 0, nullptr, nullptr, interop::kWinePrefixMade);
  if (!ready) return Error("the Windows node never became ready:\n" + windows.transcript());
  WineSide wine{.node = &windows, .nodePid = interop::nodeOf(windows.pid())};
  wine.serverPid = interop::programOn(windows.pid(), "/wineserver64");
  wine.desktopPid = interop::programOn(windows.pid(), "explorer.exe");
  if (wine.nodePid == 0 || wine.serverPid == 0 || wine.desktopPid == 0) {
    return Error("the Windows node, Wine's server or its desktop has no Linux process on the Windows host");
  }
  // For a profiler to attach to.
  std::fprintf(stderr, "vrel-bench-node: the Windows node is process %d, Wine's server %d, its desktop %d\n", wine.nodePid,
               wine.serverPid, wine.desktopPid);
  Result<void> done = ok();
  TRY(e2e::inNetns((*hosts)[0].netns, [&] {
    done = benchOnHostA(settings, table, *host, *x, wine, e2e::textOf(*ready->find("local"), "id"));
  }));
  return done;
}

}  // namespace vrel::bench
