// The pointer path: a physical move on A's simulated desktop to its injected record on B's,
// over the live input channel, beside a bare TLS 1.3 echo of frames of the same size between
// the same two endpoints at the same rate.
#include <fmt/format.h>

#include <sstream>
#include <thread>
#include <unordered_map>

#include "bare_tls.h"
#include "base/lines.h"
#include "mouseproto/frame.h"
#include "pointer_path.h"
#include "scenarios.h"
#include "win/driver.h"

namespace vrel::bench {

namespace {

// The path and the bare echo take turns for this long, so that both see the same moments of a
// machine that other work shares.
constexpr Nanos kSlice = kSecond;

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

// A walk over B's screen that never passes the same pixel twice: rows of `length` steps, one
// step down (or up) between them, so each pixel names the move that led there.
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

Result<void> paced(int rate, size_t count, const std::function<Result<void>(size_t, Nanos)>& each) {
  const Nanos period = kSecond / rate;
  const Nanos start = monotonicNanos() + kMilli;
  for (size_t i = 0; i < count; ++i) {
    waitUntil(start + static_cast<Nanos>(i) * period);
    TRY(each(i, monotonicNanos()));
  }
  return ok();
}

size_t movesIn(int rate, Nanos duration) {
  return static_cast<size_t>(duration / kSecond * rate + duration % kSecond * rate / kSecond);
}

}  // namespace

Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration) {
  win::Driver& hand = t.a->desktop().driver();
  const auto [x0, y0] = TRY(cursorOf(*t.b));

  const size_t moves = movesIn(rate, duration);
  Raster walk(x0, y0, moves);
  std::vector<std::pair<int, int>> steps(moves);
  std::unordered_map<uint64_t, size_t> moveAt;
  moveAt.reserve(moves);
  for (size_t i = 0; i < moves; ++i) {
    steps[i] = walk.step();
    moveAt.emplace(pixelKey(walk.x(), walk.y()), i);
  }
  std::vector<Nanos> sent(moves);

  TRY(t.b->ask(fmt::format("record {}", moves + 1000)));
  const Usage b0 = TRY(t.b->usage());
  const Usage a0 = Usage::ofThisProcess();
  const Nanos hand0 = threadCpuNanos();
  const Nanos began = monotonicNanos();
  TRY(paced(rate, moves, [&](size_t i, Nanos now) {
    sent[i] = now;
    return hand.moveBy(steps[i].first, steps[i].second);
  }));
  const Nanos ended = monotonicNanos();
  const Nanos handCpu = threadCpuNanos() - hand0;
  std::this_thread::sleep_for(200ms);  // the last moves reach B
  const Usage a1 = Usage::ofThisProcess();
  const Usage b1 = TRY(t.b->usage());
  std::istringstream records(TRY(t.b->ask("records")));

  PathRun run;
  run.moves = moves;
  run.sending = ended - began;
  std::vector<Nanos>& latencies = run.latencies;
  std::optional<size_t> last;
  Nanos at = 0;
  int64_t x = 0, y = 0;
  while (records >> at >> x >> y) {
    auto found = moveAt.find(pixelKey(x, y));
    if (found == moveAt.end() || (last && found->second <= *last)) continue;
    last = found->second;
    latencies.push_back(at - sent[found->second]);
  }
  // Moves after the last one seen in its place never arrived; the others in between went
  // out merged into a later one.
  run.lost = last ? moves - 1 - *last : moves;
  run.merged = moves - run.lost - latencies.size();
  run.a = Side{.cpu = a1.cpu - a0.cpu - handCpu, .rssGrowth = a1.rssBytes - a0.rssBytes};
  run.b = Side{.cpu = b1.cpu - b0.cpu, .rssGrowth = b1.rssBytes - b0.rssBytes};
  return run;
}

namespace {

// The same frames, paced alike, over a bare TLS 1.3 connection; B echoes them back.
Result<PathRun> runBareEcho(TwoComputers& t, int rate, Nanos duration, size_t frameSize) {
  auto stream = TRY(dialEcho(t.a->engine().identity(), t.fingerprintB, t.echoAddress));
  TRY(t.b->ask("echoes"));  // forgets earlier lines
  Nanos readerCpu = 0;
  std::thread reader([&] {
    const Nanos start = threadCpuNanos();
    LineReader lines(*stream, 1 << 16);
    while (lines.next()) {
    }
    readerCpu = threadCpuNanos() - start;
  });
  const size_t frames = movesIn(rate, duration);
  const Usage b0 = TRY(t.b->usage());
  Nanos writeCpu = 0;
  const Nanos began = monotonicNanos();
  auto sent = paced(rate, frames, [&](size_t, Nanos) {
    // The line's time is taken after the reading of the CPU clock (a system call), as the
    // path's is taken right before its move.
    const Nanos cpu = threadCpuNanos();
    auto written = stream->write(stampedLine(monotonicNanos(), frameSize));
    writeCpu += threadCpuNanos() - cpu;
    return written;
  });
  const Nanos ended = monotonicNanos();
  std::this_thread::sleep_for(200ms);
  const Usage b1 = TRY(t.b->usage());
  stream->close();
  reader.join();
  TRY(sent);
  std::istringstream echoes(TRY(t.b->ask("echoes")));
  PathRun run;
  for (Nanos n = 0; echoes >> n;) run.latencies.push_back(n);
  run.moves = frames;
  run.sending = ended - began;
  run.lost = frames - run.latencies.size();
  run.a = Side{.cpu = writeCpu + readerCpu};
  run.b = Side{.cpu = b1.cpu - b0.cpu};
  return run;
}

}  // namespace

Result<void> shareTowardB(TwoComputers& t) {
  const size_t from = t.a->eventCount();
  engine::Command start;
  start.Command = "start";
  start.PeerID = t.idB;
  start.Controller = "local";
  start.Edge = "right";
  TRY(t.a->command(start));
  if (!t.a->waitFor(sessionIs("source", "connected_local"), 20s, from)) return Error("sharing never connected");
  return ok();
}

Result<void> crossToB(TwoComputers& t) {
  const size_t from = t.a->eventCount();
  TRY(t.a->desktop().setCursorPos(1915, 540));
  TRY(t.a->desktop().driver().moveBy(10, 0));
  if (!t.a->waitFor(sessionIs("source", "remote_active"), 20s, from)) return Error("the pointer never crossed");
  // Away from B's return edge, so that the walks never reach it.
  win::Driver& hand = t.a->desktop().driver();
  TRY(paced(1000, 300, [&](size_t, Nanos) { return hand.moveBy(1, 0); }));
  std::this_thread::sleep_for(300ms);
  return ok();
}

Result<void> stopSharing(TwoComputers& t) {
  const size_t from = t.a->eventCount();
  engine::Command stop;
  stop.Command = "stop";
  TRY(t.a->command(stop));
  if (!t.a->waitFor(sessionIs("", "idle"), 20s, from)) return Error("sharing never stopped");
  return ok();
}

namespace {

std::string perThousand(Nanos cpu, size_t moves) {
  return duration(moves == 0 ? 0 : cpu * 1000 / static_cast<Nanos>(moves));
}

void addPathRows(Table& table, int rate, const PathRun& path, const PathRun& bare) {
  const auto ratio = [](Nanos value, Nanos limit) {
    return ratioOf(static_cast<double>(value), static_cast<double>(limit));
  };
  const Summary p = summarize(path.latencies);
  const Summary e = summarize(bare.latencies);
  const std::string at = fmt::format(" at {}/s", rate);
  table.row("move to injection p50" + at, duration(p.p50), duration(e.p50) + " (TLS echo)", ratio(p.p50, e.p50));
  table.row("move to injection p99" + at, duration(p.p99), duration(e.p99) + " (TLS echo)", ratio(p.p99, e.p99));
  table.row("move to injection max" + at, duration(p.max), duration(e.max) + " (TLS echo)", ratio(p.max, e.max));
  table.row("moves taken per second" + at, fmt::format("{:.0f}", path.rate()), fmt::format("{:.0f}", bare.rate()),
            ratioOf(path.rate(), bare.rate()));
  table.note("moves merged / lost" + at, fmt::format("{} / {} of {}", path.merged, path.lost, path.moves));
  const auto cpuRatio = [&](Nanos value, Nanos limit, size_t n, size_t m) {
    return ratioOf(static_cast<double>(value) / static_cast<double>(n), static_cast<double>(limit) / static_cast<double>(m));
  };
  table.row("CPU of A per 1,000 moves" + at, perThousand(path.a.cpu, path.moves),
            perThousand(bare.a.cpu, bare.moves) + " (TLS client)", cpuRatio(path.a.cpu, bare.a.cpu, path.moves, bare.moves));
  table.row("CPU of B per 1,000 moves" + at, perThousand(path.b.cpu, path.moves),
            perThousand(bare.b.cpu, bare.moves) + " (TLS server)", cpuRatio(path.b.cpu, bare.b.cpu, path.moves, bare.moves));
  table.note("memory growth of A / B per 1,000 moves" + at,
             fmt::format("{} / {}", kilobytes(path.a.rssGrowth * 1000 / static_cast<int64_t>(path.moves)),
                         kilobytes(path.b.rssGrowth * 1000 / static_cast<int64_t>(path.moves))));
}

Result<void> benchIdle(TwoComputers& t, const Settings& settings, Table& table, const std::string& state);

}  // namespace

Result<void> benchPointerAndIdle(const Settings& settings, Table& table) {
  TwoComputers t = TRY(TwoComputers::make(settings.folder + "/pointer", true));
  TRY(shareTowardB(t));
  TRY(benchIdle(t, settings, table, "sharing, pointer at home"));

  table.section("Pointer path: physical move on A to injected record on B");
  TRY(crossToB(t));
  const size_t frameSize = moveFrameSize();
  for (int rate : settings.rates) {
    PathRun path, bare;
    for (Nanos done = 0; done < settings.pointerDuration; done += kSlice) {
      const Nanos slice = std::min(kSlice, settings.pointerDuration - done);
      path.add(TRY(runPath(t, rate, slice)));
      bare.add(TRY(runBareEcho(t, rate, slice, frameSize)));
    }
    addPathRows(table, rate, path, bare);
  }
  TRY(stopSharing(t));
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
