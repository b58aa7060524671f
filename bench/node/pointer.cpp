// The pointer path: a physical move on A's simulated desktop to its injected record on B's,
// over the live input channel, beside a bare one-way TLS 1.3 stream of frames of the same size
// between the same two endpoints at the same rate. Both are sent open-loop, as a mouse sends.
#include <fmt/format.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "bare_tls.h"
#include "hand_processor.h"
#include "base/files.h"
#include "mouseproto/frame.h"
#include "pointer_path.h"
#include "realtime.h"
#include "scenarios.h"
#include "win/driver.h"

namespace vrel::bench {

namespace {

// The path and the bare stream take turns for this long, so that both see the same moments of
// a machine that other work shares.
constexpr Nanos kSlice = kSecond;
// What the last moves of a run are given to arrive.
constexpr auto kDrain = 300ms;

// The size of a typical "move" frame of the live channel, line feed included.
size_t moveFrameSize() {
  mouseproto::Message m = mouseproto::frameOf("move");
  m.Epoch = std::string(22, 'A');
  m.Seq = 123456;
  m.ClientNanos = 12'345'678'901;
  m.Cycle = 1;
  m.DX = 1;
  m.DY = 0;
  auto line = mouseproto::EncodeLine(m);
  return line ? line->size() : 128;
}

// The rows of the walk: rows of `length` steps and a step across between them.
class Raster {
 public:
  Raster(int x0, int y0, size_t moves) : x_(x0), y_(y0) {
    dx_ = x0 < 960 ? 1 : -1;
    length_ = std::min(1400, dx_ > 0 ? 1900 - x0 : x0 - 100);
    const auto rows = static_cast<int>(moves / static_cast<size_t>(length_ + 1)) + 1;
    dy_ = y0 + rows < 1070 ? 1 : -1;
  }
  // The next step.
  std::pair<int, int> step() {
    if (++taken_ % (length_ + 1) == 0) {
      y_ += dy_;
      dx_ = -dx_;
      return {0, dy_};
    }
    x_ += dx_;
    return {dx_, 0};
  }
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  int x_, y_;
  int dx_ = 1, dy_ = 1;
  int length_ = 1400;
  int64_t taken_ = 0;
};

uint64_t pixelKey(int64_t x, int64_t y) { return static_cast<uint64_t>(x) << 32 | static_cast<uint32_t>(y); }

Result<std::pair<int, int>> cursorOf(PeerProcess& b) {
  std::istringstream in(TRY(b.ask("cursor")));
  int x = 0, y = 0;
  if (!(in >> x >> y)) return Error("bad cursor answer");
  return std::pair{x, y};
}

Nanos inputThreadCpuNanos() { return namedThreadsCpuNanos(win::kInputThreadName); }

}  // namespace

Walk Walk::plan(int x0, int y0, size_t moves) {
  Raster raster(x0, y0, moves);
  Walk walk;
  walk.steps.reserve(moves);
  walk.points.reserve(moves);
  walk.moveAt_.reserve(moves);
  for (size_t i = 0; i < moves; ++i) {
    walk.steps.push_back(raster.step());
    walk.points.emplace_back(raster.x(), raster.y());
    walk.moveAt_.emplace(pixelKey(raster.x(), raster.y()), i);
  }
  return walk;
}

std::optional<size_t> Walk::moveTo(int64_t x, int64_t y) const {
  auto found = moveAt_.find(pixelKey(x, y));
  if (found == moveAt_.end()) return std::nullopt;
  return found->second;
}

size_t movesIn(int rate, Nanos duration) {
  return static_cast<size_t>(duration / kSecond * rate + duration % kSecond * rate / kSecond);
}

Result<Nanos> sendOpenLoop(Schedule& schedule, const std::function<Result<void>(size_t)>& send) {
  Result<void> outcome = ok();
  Nanos cpu = 0;
  std::thread sender([&] {
    moveOntoHandProcessor();
    runAsOrdinaryThread();
    const Nanos cpu0 = threadCpuNanos();
    for (size_t i = 0; i < schedule.count && outcome; ++i) {
      waitUntil(schedule.at(i));
      schedule.begun[i] = monotonicNanos();
      outcome = send(i);
    }
    cpu = threadCpuNanos() - cpu0;
  });
  sender.join();
  TRY(outcome);
  return cpu;
}

void account(PathRun& run, const Schedule& schedule, const std::vector<Arrival>& arrivals) {
  run.moves = schedule.count;
  size_t taken = 0;  // the moves up to the latest arrival
  Nanos last = schedule.start;
  for (const Arrival& a : arrivals) {
    if (a.move < taken) continue;
    run.latencies.push_back(a.at - schedule.at(a.move));
    run.timed.push_back({schedule.at(a.move), schedule.begun[a.move], a.at});
    taken = a.move + 1;
    last = a.at;
    const size_t due = schedule.dueBy(a.at);
    run.backlog = std::max(run.backlog, due > taken ? due - taken : 0);
  }
  run.lost = schedule.count - taken;
  run.merged = taken - run.latencies.size();
  run.span = last - schedule.start;
}

Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration) {
  win::Driver& hand = t.a->desktop().driver();
  const auto [x0, y0] = TRY(cursorOf(*t.b));

  const size_t moves = movesIn(rate, duration);
  const Walk walk = Walk::plan(x0, y0, moves);

  TRY(t.b->ask(fmt::format("record {}", moves + 1000)));
  const Usage b0 = TRY(t.b->usage());
  const Usage a0 = Usage::ofThisProcess();
  const Nanos system0 = inputThreadCpuNanos();
  Schedule schedule(rate, duration);
  const Nanos handCpu = TRY(sendOpenLoop(schedule, [&](size_t i) {
    hand.deviceMoveBy(walk.steps[i].first, walk.steps[i].second);
    return ok();
  }));
  // A's backlog runs first, then its last frames reach B.
  TRY(hand.settle());
  std::this_thread::sleep_for(kDrain);
  const Nanos systemCpu = inputThreadCpuNanos() - system0;
  const Usage a1 = Usage::ofThisProcess();
  const Usage b1 = TRY(t.b->usage());
  std::istringstream records(TRY(t.b->ask("records")));

  std::vector<Arrival> arrivals;
  Nanos at = 0;
  int64_t x = 0, y = 0;
  while (records >> at >> x >> y) {
    if (auto move = walk.moveTo(x, y)) arrivals.push_back({*move, at});
  }
  PathRun run;
  account(run, schedule, arrivals);
  run.a = Side{.cpu = a1.cpu - a0.cpu - handCpu - systemCpu, .rssGrowth = a1.rssBytes - a0.rssBytes};
  run.b = Side{.cpu = b1.cpu - b0.cpu, .rssGrowth = b1.rssBytes - b0.rssBytes};
  run.systemCpu = systemCpu;
  return run;
}

namespace {

// Writes lines on a thread of its own that the hand wakes for each, as a physical move wakes
// the thread of the low-level hook: what any sender pays that learns of each move on another
// thread. Lines already due when it wakes go one write each, without a sleep between.
class WokenWriter {
 public:
  WokenWriter(const std::function<Result<void>(size_t)>& write, size_t count) : writer_([this, write, count] {
    const Nanos cpu0 = threadCpuNanos();
    for (size_t next = 0; next < count && outcome_;) {
      const uint32_t due = due_.load();
      for (; next < due && outcome_; ++next) outcome_ = write(next);
      if (next < count) ::syscall(SYS_futex, &due_, FUTEX_WAIT_PRIVATE, due, nullptr, nullptr, 0);
    }
    cpu_ = threadCpuNanos() - cpu0;
  }) {}
  // Line `i` is due; the earlier ones were.
  void wake(size_t i) {
    due_.store(static_cast<uint32_t>(i + 1));
    ::syscall(SYS_futex, &due_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  // Waits for the last line; the writing thread's whole CPU time.
  Result<Nanos> finish() {
    writer_.join();
    TRY(outcome_);
    return cpu_;
  }

 private:
  std::atomic<uint32_t> due_{0};
  Result<void> outcome_ = ok();
  Nanos cpu_ = 0;
  std::thread writer_;  // last: it starts once the rest is there
};

// The same frames on the same schedule over a bare TLS 1.3 connection, one way; each line
// carries its scheduled time, and B keeps its arrival. The hand writes each line itself, and A's
// CPU is that of the writes alone; or, `woken`, a writer it wakes for each line does, and A's
// CPU is all of that writer's.
Result<PathRun> runBareStream(TwoComputers& t, int rate, Nanos duration, size_t frameSize, bool woken) {
  auto stream = TRY(dialEcho(t.a->engine().identity(), t.fingerprintB, t.echoAddress, kLinesProtocol));
  TRY(t.b->ask("echoes"));  // forgets earlier lines
  const Usage b0 = TRY(t.b->usage());
  Schedule schedule(rate, duration);
  const auto writeLine = [&](size_t i) { return stream->write(stampedLine(schedule.at(i), frameSize)); };
  Nanos writeCpu = 0;
  std::optional<WokenWriter> writer;
  if (woken) writer.emplace(writeLine, schedule.count);
  auto sent = sendOpenLoop(schedule, [&](size_t i) {
    if (writer) {
      writer->wake(i);
      return ok();
    }
    const Nanos cpu = threadCpuNanos();
    auto written = writeLine(i);
    writeCpu += threadCpuNanos() - cpu;
    return written;
  });
  if (writer) {
    auto cpu = writer->finish();
    if (sent && !cpu) sent = cpu.error();
    if (cpu) writeCpu = *cpu;
  }
  std::this_thread::sleep_for(kDrain);
  const Usage b1 = TRY(t.b->usage());
  stream->close();
  TRY(sent);
  std::istringstream echoes(TRY(t.b->ask("echoes")));
  std::vector<Arrival> arrivals;
  for (Nanos n = 0; echoes >> n && arrivals.size() < schedule.count;) {
    const size_t move = arrivals.size();
    arrivals.push_back({move, schedule.at(move) + n});
  }
  PathRun run;
  account(run, schedule, arrivals);
  run.a = Side{.cpu = writeCpu};
  run.b = Side{.cpu = b1.cpu - b0.cpu};
  return run;
}

}  // namespace

Result<void> shareTowardB(BenchNode& a, const std::string& b) {
  const size_t from = a.eventCount();
  engine::Command start;
  start.Command = "start";
  start.PeerID = b;
  start.Controller = "local";
  start.Edge = "right";
  TRY(a.command(start));
  if (!a.waitFor(sessionIs("source", "connected_local"), 20s, from)) return Error("sharing never connected");
  return ok();
}

Result<void> crossToB(BenchNode& a, Nanos pace, int step) {
  const size_t from = a.eventCount();
  TRY(a.desktop().setCursorPos(1915, 540));
  TRY(a.desktop().driver().moveBy(10, 0));
  if (!a.waitFor(sessionIs("source", "remote_active"), 20s, from)) return Error("the pointer never crossed");
  // Away from B's return edge, so that the walks never reach it.
  win::Driver& hand = a.desktop().driver();
  const Nanos start = monotonicNanos();
  for (int i = 0; i < 300 / step; ++i) {
    waitUntil(start + i * pace);
    TRY(hand.moveBy(step, 0));
  }
  std::this_thread::sleep_for(300ms);
  return ok();
}

Result<void> stopSharing(BenchNode& a) {
  const size_t from = a.eventCount();
  engine::Command stop;
  stop.Command = "stop";
  TRY(a.command(stop));
  if (!a.waitFor(sessionIs("", "idle"), 20s, from)) return Error("sharing never stopped");
  return ok();
}

namespace {

void addPathRows(Table& table, int rate, const PathRun& path, const PathRun& bare, const PathRun& woken) {
  const std::string at = fmt::format(" at {}/s", rate);
  addLatencyRows(table, at, path, bare, "one-way TLS");
  const auto cpuRatio = [&](Nanos value, Nanos limit, size_t n, size_t m) {
    return ratioOf(static_cast<double>(value) / static_cast<double>(n), static_cast<double>(limit) / static_cast<double>(m));
  };
  table.row("CPU of A per 1,000 moves" + at, perThousand(path.a.cpu, path.moves),
            perThousand(bare.a.cpu, bare.moves) + " (TLS sender)", cpuRatio(path.a.cpu, bare.a.cpu, path.moves, bare.moves));
  table.row("CPU of A per 1,000 moves" + at, perThousand(path.a.cpu, path.moves),
            perThousand(woken.a.cpu, woken.moves) + " (TLS sender woken for each line)",
            cpuRatio(path.a.cpu, woken.a.cpu, path.moves, woken.moves));
  table.row("CPU of B per 1,000 moves" + at, perThousand(path.b.cpu, path.moves),
            perThousand(bare.b.cpu, bare.moves) + " (TLS receiver)", cpuRatio(path.b.cpu, bare.b.cpu, path.moves, bare.moves));
  table.note("CPU of A's system input thread per 1,000 moves" + at, perThousand(path.systemCpu, path.moves));
  table.note("memory growth of A / B per 1,000 moves" + at,
             fmt::format("{} / {}", kilobytes(path.a.rssGrowth * 1000 / static_cast<int64_t>(path.moves)),
                         kilobytes(path.b.rssGrowth * 1000 / static_cast<int64_t>(path.moves))));
}

Result<void> benchIdle(TwoComputers& t, const Settings& settings, Table& table, const std::string& state);

// Each move's scheduled time, when its sending began and its arrival on the monotonic clock,
// one line each ("path" or "bare", the rate, the three times), so that a trace of the same run can split them by stage.
Result<void> writeMoves(const std::string& path, int rate, const PathRun& run, const PathRun& bare) {
  if (path.empty()) return ok();
  std::string text;
  for (auto [name, r] : {std::pair{"path", &run}, std::pair{"bare", &bare}}) {
    for (const TimedMove& m : r->timed) {
      fmt::format_to(std::back_inserter(text), "{} {} {} {} {}\n", name, rate, m.scheduled, m.begun, m.arrived);
    }
  }
  UniqueFd file = TRY(openForAppend(path));
  return writeAll(file.get(), path, text);
}

}  // namespace

std::string perThousand(Nanos cpu, size_t moves) {
  return duration(moves == 0 ? 0 : cpu * 1000 / static_cast<Nanos>(moves));
}

void addLatencyRows(Table& table, const std::string& at, const PathRun& path, const PathRun& bare,
                    const std::string& bareName) {
  const auto ratio = [](Nanos value, Nanos limit) {
    return ratioOf(static_cast<double>(value), static_cast<double>(limit));
  };
  const Summary p = summarize(path.latencies);
  const Summary e = summarize(bare.latencies);
  const std::string named = " (" + bareName + ")";
  table.row("move to injection p50" + at, duration(p.p50), duration(e.p50) + named, ratio(p.p50, e.p50));
  table.row("move to injection p99" + at, duration(p.p99), duration(e.p99) + named, ratio(p.p99, e.p99));
  table.row("move to injection max" + at, duration(p.max), duration(e.max) + named, ratio(p.max, e.max));
  table.row("moves taken per second" + at, fmt::format("{:.0f}", path.rate()), fmt::format("{:.0f}", bare.rate()),
            ratioOf(path.rate(), bare.rate()));
  table.row("largest backlog, moves due and not taken" + at, std::to_string(path.backlog),
            std::to_string(bare.backlog), ratioOf(static_cast<double>(path.backlog), static_cast<double>(bare.backlog)));
  table.note("moves merged / lost" + at, fmt::format("{} / {} of {}", path.merged, path.lost, path.moves));
  table.note("moves merged / lost" + named + at, fmt::format("{} / {} of {}", bare.merged, bare.lost, bare.moves));
}

Result<void> benchPointerAndIdle(const Settings& settings, Table& table) {
  TwoComputers t = TRY(TwoComputers::make(settings.folder + "/pointer", true));
  TRY(shareTowardB(*t.a, t.idB));
  TRY(benchIdle(t, settings, table, "sharing, pointer at home"));

  table.section("Pointer path: physical move on A to injected record on B");
  TRY(crossToB(*t.a));
  const size_t frameSize = moveFrameSize();
  for (int rate : settings.rates) {
    PathRun path, bare, woken;
    for (Nanos done = 0; done < settings.pointerDuration; done += kSlice) {
      const Nanos slice = std::min(kSlice, settings.pointerDuration - done);
      path.add(TRY(runPath(t, rate, slice)));
      bare.add(TRY(runBareStream(t, rate, slice, frameSize, false)));
      woken.add(TRY(runBareStream(t, rate, slice, frameSize, true)));
    }
    addPathRows(table, rate, path, bare, woken);
    TRY(writeMoves(settings.movesFile, rate, path, bare));
  }
  TRY(stopSharing(*t.a));
  TRY(benchIdle(t, settings, table, "paired, not sharing"));
  return ok();
}

namespace {

Result<void> benchIdle(TwoComputers& t, const Settings& settings, Table& table, const std::string& state) {
  auto bare = TRY(PeerProcess::startIdle());
  std::this_thread::sleep_for(1s);  // what starting up left behind settles
  const Usage a0 = Usage::ofThisProcess();
  const Usage b0 = TRY(t.b->usage());
  const Usage bare0 = TRY(bare->usage());
  std::this_thread::sleep_for(std::chrono::nanoseconds(settings.idleDuration));
  const Usage a1 = Usage::ofThisProcess();
  const Usage b1 = TRY(t.b->usage());
  const Usage bare1 = TRY(bare->usage());

  table.section(fmt::format("Idle over {}: {}", duration(settings.idleDuration), state));
  const auto perSecond = [](int64_t count, const Usage& from, const Usage& to) {
    return static_cast<double>(count) * kSecond / static_cast<double>(to.at - from.at);
  };
  const auto cpuShare = [](const Usage& from, const Usage& to) {
    return 100.0 * static_cast<double>(to.cpu - from.cpu) / static_cast<double>(to.at - from.at);
  };
  const double bareWakeups = perSecond(bare1.wakeups - bare0.wakeups, bare0, bare1);
  const double bareCpu = cpuShare(bare0, bare1);
  for (auto [name, from, to] : {std::tuple{"A", a0, a1}, std::tuple{"B", b0, b1}}) {
    const double wakeups = perSecond(to.wakeups - from.wakeups, from, to);
    const double cpu = cpuShare(from, to);
    // A process that only sleeps is next to nothing on both counts: no ratio says more than the
    // figure itself.
    table.row(fmt::format("wake-ups per second of {}", name), fmt::format("{:.1f}", wakeups),
              fmt::format("{:.1f} (idle process)", bareWakeups), std::nullopt);
    table.row(fmt::format("CPU of {}", name), fmt::format("{:.3f}%", cpu), fmt::format("{:.3f}% (idle process)", bareCpu),
              std::nullopt);
    table.row(fmt::format("memory of {}", name), megabytes(to.rssBytes),
              megabytes(bare1.rssBytes) + " (idle process)",
              ratioOf(static_cast<double>(to.rssBytes), static_cast<double>(bare1.rssBytes)));
  }
  return ok();
}

}  // namespace

}  // namespace vrel::bench
