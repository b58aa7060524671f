// Throughput of one large file over the bulk stream, per-file SHA-256 on, against a bare TLS
// stream between the same two endpoints (loopback, the same pinned certificates, the same
// channel, 256 KiB writes) in the same run. The ratio comes first: the median of the rounds'
// own ratios, each transfer against the bare stream run just before it, since this machine
// drifts between a faster and a slower state over tens of seconds and moves the bare stream by a
// quarter between rounds.
//
//   vrel-bench-transfer [--mib N] [--runs N] [--folder PATH] [--only bare|digest|transfer|paced]
//
// --only runs one of the four measures alone (for a profiler); its figures are printed raw.
//
// The files live in memory (/dev/shm) unless --folder says otherwise, so that the figure is the
// stream's and not the disk's.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/crypto.h"
#include "base/throughput_work.h"
#include "clipboardproto/bulk_options.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/handshake.h"
#include "clipboardproto/source.h"
#include "lanline/tls_loopback.h"

namespace vrel::bench {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using clipboardproto::chunkSize;

constexpr std::int64_t kMiB = 1 << 20;

// Time on the clock and CPU time of the whole process (both endpoints) for one run, and of the
// two threads that write and read the connection, with the time those two were ready to run but
// waited for a processor.
struct Took {
  Seconds wall{};
  Seconds cpu{};
  Seconds connection{};
  Seconds connectionWaited{};
  Seconds sender{};    // the writing connection thread's CPU
  Seconds receiver{};  // the reading one's
  // The time each of the two neither ran nor waited for a processor: it slept, waiting for the
  // socket or, in the transfer, for the other stages' slots.
  Seconds senderSlept{};
  Seconds receiverSlept{};
};

Seconds cpuOf(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return Seconds(static_cast<double>(t.tv_sec) + t.tv_usec / 1e6); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Seconds processCpu() { return cpuOf(RUSAGE_SELF); }

// The calling thread's CPU time, and the time it was ready to run but waited for a processor
// (from the scheduler's statistics; zero where the system keeps none).
struct ThreadTimes {
  Seconds cpu{};
  Seconds waited{};

  static ThreadTimes now() {
    ThreadTimes times{.cpu = cpuOf(RUSAGE_THREAD)};
    std::ifstream stat("/proc/thread-self/schedstat");
    std::uint64_t ran = 0, waited = 0;
    if (stat >> ran >> waited) times.waited = Seconds(static_cast<double>(waited) / 1e9);
    return times;
  }
  ThreadTimes operator-(const ThreadTimes& earlier) const { return {cpu - earlier.cpu, waited - earlier.waited}; }
  ThreadTimes operator+(const ThreadTimes& other) const { return {cpu + other.cpu, waited + other.waited}; }
};

// Times `run`, which returns once its bytes have arrived and the times of the connection's
// thread on the other side.
template <typename Run>
Took measure(Run&& run) {
  const Seconds cpu = processCpu();
  const ThreadTimes ownThread = ThreadTimes::now();
  const auto start = std::chrono::steady_clock::now();
  const ThreadTimes otherThread = run();
  const auto wall = std::chrono::steady_clock::now() - start;
  const ThreadTimes sender = ThreadTimes::now() - ownThread;
  const ThreadTimes connection = sender + otherThread;
  const auto slept = [&](const ThreadTimes& thread) { return Seconds(wall) - thread.cpu - thread.waited; };
  return {wall, processCpu() - cpu, connection.cpu, connection.waited, sender.cpu, otherThread.cpu, slept(sender),
          slept(otherThread)};
}

struct Settings {
  std::int64_t mib = 2048;
  int runs = 5;
  std::string folder = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string only;  // empty: every measure

  bool measures(std::string_view measure) const { return only.empty() || only == measure; }
};

struct Endpoints {
  identity::Identity alice = lanline::testing::makeIdentity("Alice");
  identity::Identity bob = lanline::testing::makeIdentity("Bob");
  std::string secret = randomBytes(32).value();

  lanline::testing::TlsPair connect() const {
    const std::string protocol(clipboardproto::kBulkClipboardProtocol);
    auto pair = lanline::testing::connect(alice, bob, protocol);
    if (!pair) throw std::runtime_error("connect: " + pair.error().text());
    return std::move(*pair);
  }
};

void check(const Result<void>& r, std::string_view what) {
  if (!r) throw std::runtime_error(fmt::format("{}: {}", what, r.error().text()));
}

// A file of `bytes` bytes that no block repeats early; written once, then read from the cache.
void writeSourceFile(const std::string& path, std::int64_t bytes) {
  std::string block = randomBytes(chunkSize).value();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("create " + path);
  for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(chunkSize)) {
    block[0]++;
    const auto n = static_cast<size_t>(std::min<std::int64_t>(left, chunkSize));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) throw std::runtime_error("write " + path);
  }
  ::close(fd);
}

// The bare limit: the same bytes in 256 KiB writes, read and dropped on the other side. Its two
// threads are scheduled as the transfer's stages are, with the long time slice, and read and
// write as the transfer's connection threads do: reads without a context, which sleep in the
// receive, and writes under a context.
Took bareStream(const Endpoints& ends, std::int64_t bytes) {
  auto pair = ends.connect();
  const Context ctx = Context::background();
  const std::string block = randomBytes(chunkSize).value();
  const ThroughputWork bulk;
  return measure([&] {
    auto reading = std::async(std::launch::async, [&] {
      const ThroughputWork bulk;
      const ThreadTimes start = ThreadTimes::now();
      std::vector<char> buffer(chunkSize);
      for (std::int64_t got = 0; got < bytes;) {
        auto n = pair.server->read(std::span<char>(buffer));
        if (!n) throw std::runtime_error("bare read: " + n.error().text());
        got += static_cast<std::int64_t>(*n);
      }
      return ThreadTimes::now() - start;
    });
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(chunkSize)) {
      const auto n = static_cast<size_t>(std::min<std::int64_t>(left, chunkSize));
      check(pair.client->write(ctx, std::string_view(block.data(), n)), "bare write");
    }
    return reading.get();
  });
}

// The digest's own limit: SHA-256 of as many bytes on one core.
Seconds digestOnly(std::int64_t bytes) {
  const std::string block = randomBytes(chunkSize).value();
  Sha256 digest;
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(chunkSize)) {
    digest.update(std::string_view(block.data(), static_cast<size_t>(std::min<std::int64_t>(left, chunkSize))));
  }
  (void)digest.finish();
  return std::chrono::steady_clock::now() - start;
}

// The whole transfer, handshake to "result", into a receive folder that is emptied afterwards.
Took bulkTransfer(const Endpoints& ends, const clipboardproto::Source& source, const std::string& cache,
                  std::int64_t bytesPerSecond) {
  auto pair = ends.connect();
  const Context ctx = Context::background();
  const clipboardproto::BulkOptions options{.BytesPerSecond = bytesPerSecond};
  const Took took = measure([&] {
    auto receiving = std::async(std::launch::async, [&] {
      const ThreadTimes start = ThreadTimes::now();
      const std::string serverID = ends.bob.Fingerprint.substr(0, 16);
      check(clipboardproto::ReceiveBulk(ctx, *pair.server, ends.secret, serverID, cache, options, {}, {}), "receive");
      return ThreadTimes::now() - start;
    });
    check(clipboardproto::SendBulk(ctx, *pair.client, ends.secret, source, options), "send");
    return receiving.get();
  });
  // Off the thread that wrote the connection, as the source file is, so that a profile of that
  // thread shows only the connection's work.
  std::thread([&] { fs::remove_all(cache); }).join();
  return took;
}

template <typename T>
T median(std::vector<T> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

Seconds median(const std::vector<Took>& runs, Seconds Took::*field) {
  std::vector<Seconds> values;
  for (const Took& run : runs) values.push_back(run.*field);
  return median(std::move(values));
}

double mibPerSecond(std::int64_t bytes, Seconds s) { return static_cast<double>(bytes) / kMiB / s.count(); }

// The default pace, which no paced transfer can pass however fast the bare stream is.
const double kPaceMiBs = static_cast<double>(clipboardproto::DefaultBytesPerSecond) / kMiB;

// Each round's transfer rate against its own bare stream's, or against `cap` where the bare
// stream was faster than that.
std::vector<double> roundRatios(std::int64_t bytes, const std::vector<Took>& bare, const std::vector<Took>& runs,
                                double cap = std::numeric_limits<double>::infinity()) {
  std::vector<double> ratios;
  for (size_t i = 0; i < runs.size(); ++i) {
    ratios.push_back(mibPerSecond(bytes, runs[i].wall) / std::min(mibPerSecond(bytes, bare[i].wall), cap));
  }
  return ratios;
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--mib") {
      s.mib = std::atoll(argv[i + 1]);
    } else if (flag == "--runs") {
      s.runs = std::atoi(argv[i + 1]);
    } else if (flag == "--folder") {
      s.folder = argv[i + 1];
    } else if (flag == "--only") {
      s.only = argv[i + 1];
      if (s.only != "bare" && s.only != "digest" && s.only != "transfer" && s.only != "paced") {
        throw std::runtime_error(fmt::format("unknown measure {}", s.only));
      }
    } else {
      throw std::runtime_error(fmt::format("unknown flag {}", flag));
    }
  }
  if (argc % 2 == 0 || s.mib <= 0 || s.runs <= 0) {
    throw std::runtime_error("usage: --mib N --runs N --folder PATH --only bare|digest|transfer|paced");
  }
  return s;
}

double perGiB(Seconds s, std::int64_t bytes) { return s.count() * static_cast<double>(1 << 30) / static_cast<double>(bytes); }

// One measure run alone: its own figures, with no reference beside them.
void printAlone(const Settings& settings, std::int64_t bytes, const std::vector<Took>& runs,
                const std::vector<Seconds>& digest) {
  fmt::print("{} alone, {} MiB, median of {} runs\n", settings.only, settings.mib, settings.runs);
  if (!digest.empty()) {
    fmt::print("  SHA-256 {:.0f} MiB/s\n", mibPerSecond(bytes, median(digest)));
    return;
  }
  fmt::print("  {:.0f} MiB/s, CPU {:.2f} s, per GiB: writing connection thread {:.3f} s, reading {:.3f} s\n",
             mibPerSecond(bytes, median(runs, &Took::wall)), median(runs, &Took::cpu).count(),
             perGiB(median(runs, &Took::sender), bytes), perGiB(median(runs, &Took::receiver), bytes));
}

int run(const Settings& settings) {
  const std::int64_t bytes = settings.mib * kMiB;
  double loadAtStart = 0;
  ::getloadavg(&loadAtStart, 1);
  const fs::path work = fs::path(settings.folder) / fmt::format("vrel-bench-transfer-{}", ::getpid());
  fs::create_directories(work);
  const std::string file = (work / "payload.bin").string();
  std::thread([&] { writeSourceFile(file, bytes); }).join();
  const Endpoints ends;
  auto source = clipboardproto::BuildSource(Context::background(), ends.alice.ID, 1, "files", {file}, bytes);
  if (!source) throw std::runtime_error("source: " + source.error().text());

  std::vector<Took> bare, unpaced, paced;
  std::vector<Seconds> digest;
  const std::string cache = (work / "cache").string();
  for (int i = 0; i < settings.runs; ++i) {
    // The transfers right after the bare stream they are held against.
    if (settings.measures("bare")) bare.push_back(bareStream(ends, bytes));
    if (settings.measures("transfer")) {
      unpaced.push_back(bulkTransfer(ends, *source, cache, std::numeric_limits<std::int64_t>::max()));
    }
    if (settings.measures("paced")) paced.push_back(bulkTransfer(ends, *source, cache, 0));
    if (settings.measures("digest")) digest.push_back(digestOnly(bytes));
  }
  fs::remove_all(work);
  if (!settings.only.empty()) {
    printAlone(settings, bytes, settings.only == "bare" ? bare : settings.only == "transfer" ? unpaced : paced, digest);
    return 0;
  }

  const double bareRate = mibPerSecond(bytes, median(bare, &Took::wall));
  const double unpacedRate = mibPerSecond(bytes, median(unpaced, &Took::wall));
  const double pacedRate = mibPerSecond(bytes, median(paced, &Took::wall));
  const double bareCpu = median(bare, &Took::cpu).count();
  const double unpacedCpu = median(unpaced, &Took::cpu).count();
  const double bareConnection = median(bare, &Took::connection).count();
  const double unpacedConnection = median(unpaced, &Took::connection).count();
  const double bareWaited = median(bare, &Took::connectionWaited).count();
  const double unpacedWaited = median(unpaced, &Took::connectionWaited).count();
  const double digestRate = mibPerSecond(bytes, median(digest));
  double loadAtEnd = 0;
  ::getloadavg(&loadAtEnd, 1);
  fmt::print("bulk transfer of {} MiB in {}, median of {} runs, per-file SHA-256 on both ends, load average {:.1f} at"
             " the start and {:.1f} at the end\n",
             settings.mib, settings.folder, settings.runs, loadAtStart, loadAtEnd);
  const std::vector<double> unpacedRatios = roundRatios(bytes, bare, unpaced);
  const std::vector<double> pacedRatios = roundRatios(bytes, bare, paced, kPaceMiBs);
  fmt::print("  {:.2f}  transfer without pacing / bare TLS stream, the median of the rounds' own ratios  (medians of"
             " the rates {:.0f} / {:.0f} MiB/s: {:.2f})\n",
             median(unpacedRatios), unpacedRate, bareRate, unpacedRate / bareRate);
  fmt::print("  {:.2f}  transfer at the default pace ({:.0f} MiB/s) / the bare TLS stream or the pace where the stream"
             " is faster, the median of the rounds' own ratios  (medians of the rates {:.0f} / {:.0f} MiB/s)\n",
             median(pacedRatios), kPaceMiBs, pacedRate, bareRate);
  fmt::print(
      "  {:.2f}  SHA-256 alone on one core / bare TLS stream  ({:.0f} / {:.0f} MiB/s), a ceiling of the transfer\n",
      digestRate / bareRate, digestRate, bareRate);
  fmt::print("  {:.2f}  transfer without pacing / SHA-256 alone  ({:.0f} / {:.0f} MiB/s), how near the ceiling\n",
             unpacedRate / digestRate, unpacedRate, digestRate);
  fmt::print("  {:.2f}  CPU time of the bare TLS stream / CPU time of the transfer without pacing  ({:.2f} / {:.2f} s),"
             " the ratio where CPU is the limit\n",
             bareCpu / unpacedCpu, bareCpu, unpacedCpu);
  fmt::print("  {:.2f}  CPU time of the bare stream's two connection threads / of the transfer's without pacing"
             "  ({:.2f} / {:.2f} s), what the connection path costs the transfer beyond the bare stream\n",
             bareConnection / unpacedConnection, bareConnection, unpacedConnection);
  fmt::print("  {:.2f}  time the transfer's two connection threads waited for a processor / the CPU time they used"
             "  ({:.2f} / {:.2f} s; the bare stream's {:.2f} / {:.2f} s), near 1 or above where the machine's load"
             " rather than the work sets the rates\n",
             unpacedWaited / unpacedConnection, unpacedWaited, unpacedConnection, bareWaited, bareConnection);
  fmt::print("        CPU per GiB of the writing / reading connection thread: transfer {:.3f} / {:.3f} s, bare stream"
             " {:.3f} / {:.3f} s\n",
             perGiB(median(unpaced, &Took::sender), bytes), perGiB(median(unpaced, &Took::receiver), bytes),
             perGiB(median(bare, &Took::sender), bytes), perGiB(median(bare, &Took::receiver), bytes));
  fmt::print("        time the writing / reading connection thread slept: transfer {:.2f} / {:.2f} s, bare stream"
             " {:.2f} / {:.2f} s\n",
             median(unpaced, &Took::senderSlept).count(), median(unpaced, &Took::receiverSlept).count(),
             median(bare, &Took::senderSlept).count(), median(bare, &Took::receiverSlept).count());
  // The rounds one by one: how far a single run strays from the median.
  const auto eachRound = [&](std::string_view what, const std::vector<double>& ratios) {
    std::string each;
    for (double ratio : ratios) each += fmt::format(" {:.2f}", ratio);
    fmt::print("        each round, {}:{}\n", what, each);
  };
  eachRound("transfer without pacing / the bare stream of the same round", unpacedRatios);
  eachRound("transfer at the default pace / the same round's bare stream or the pace", pacedRatios);
  // The bare stream itself strays from round to round, which moves every ratio with it.
  const auto rates = [&](std::string_view what, const std::vector<Took>& runs) {
    std::string each;
    for (const Took& run : runs) each += fmt::format(" {:.0f}", mibPerSecond(bytes, run.wall));
    fmt::print("        each round, {} MiB/s:{}\n", what, each);
  };
  rates("bare stream", bare);
  rates("transfer without pacing", unpaced);
  return 0;
}

}  // namespace
}  // namespace vrel::bench

int main(int argc, char** argv) {
  try {
    return vrel::bench::run(vrel::bench::parse(argc, argv));
  } catch (const std::exception& e) {
    fmt::print(stderr, "vrel-bench-transfer: {}\n", e.what());
    return 1;
  }
}
