// Copied files from A's clipboard to B's receive folder: from the copy on A to the moment B's
// engine puts the received files on its clipboard, beside a bare TLS 1.3 stream of the same
// bytes between the same two processes; the memory each side grew meanwhile; ten thousand
// small files; and the pointer path while a large file travels.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "bare_tls.h"
#include "base/crypto.h"
#include "pointer_path.h"
#include "scenarios.h"

namespace vrel::bench {

namespace {

namespace fs = std::filesystem;
constexpr int64_t kMiB = 1 << 20;
constexpr size_t kBlock = 256 << 10;
constexpr int kPointerRate = 1000;

// A file of `bytes` bytes whose blocks differ.
Result<void> writeSourceFile(const std::string& path, int64_t bytes) {
  std::string block = TRY(randomBytes(kBlock));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error("create " + path);
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(kBlock)) {
    block[0]++;
    const auto n = static_cast<size_t>(std::min<int64_t>(left, kBlock));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return Error("write " + path);
    }
  }
  ::close(fd);
  return ok();
}

// The same bytes over a bare TLS stream to B's sink, in 256 KiB writes, until B has read them.
Result<Nanos> bareStream(TwoComputers& t, int64_t bytes) {
  auto stream = TRY(dialEcho(t.a->engine().identity(), t.fingerprintB, t.echoAddress, kSinkProtocol));
  const Context ctx = Context::background();
  const std::string block = TRY(randomBytes(kBlock));
  const Nanos start = monotonicNanos();
  const auto count = static_cast<uint64_t>(bytes);
  TRY(stream->write(ctx, std::string_view(reinterpret_cast<const char*>(&count), sizeof count)));
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(kBlock)) {
    TRY(stream->write(ctx, std::string_view(block.data(), static_cast<size_t>(std::min<int64_t>(left, kBlock)))));
  }
  char done = 0;
  TRY(stream->read(ctx, std::span(&done, 1)));
  const Nanos took = monotonicNanos() - start;
  stream->close();
  return took;
}

// Copies `paths` on A and waits until B has put the `nth` received list on its clipboard.
Result<Nanos> copyToB(TwoComputers& t, std::vector<std::string> paths, int nth) {
  const Nanos at = monotonicNanos();
  TRY(t.clipboardA->copyFiles(std::move(paths)));
  std::istringstream answer(TRY(t.b->ask(fmt::format("files {}", nth))));
  Nanos written = 0;
  if (!(answer >> written)) return Error("bad files answer");
  return written - at;
}

Result<int64_t> peakOfB(TwoComputers& t) { return std::stoll(TRY(t.b->ask("peak"))); }

// The CPU time both processes have used so far.
Result<Nanos> cpuOfBoth(TwoComputers& t) { return Usage::ofThisProcess().cpu + TRY(t.b->usage()).cpu; }

// B's copies go once measured, so that the memory-backed folder holds one at a time.
void dropReceived(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(fs::path(folder) / "b" / "data" / "Clipboard Transfers", ignored);
}

double mibPerSecond(int64_t bytes, Nanos took) {
  return took > 0 ? static_cast<double>(bytes) / kMiB / (static_cast<double>(took) / kSecond) : 0;
}

}  // namespace

Result<void> benchClipboardBulk(const Settings& settings, Table& table) {
  const std::string folder = settings.bulkFolder + fmt::format("/vrel-bench-bulk-{}", ::getpid());
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};
  const fs::path source = fs::path(folder) / "source";
  fs::create_directories(source / "small");
  const int64_t bytes = settings.bulkMib * kMiB;
  const std::string big = (source / "payload.bin").string();
  TRY(writeSourceFile(big, bytes));
  std::vector<std::string> small;
  for (int i = 0; i < settings.smallFiles; ++i) {
    small.push_back((source / "small" / fmt::format("{:05}.txt", i)).string());
    TRY(writeSourceFile(small.back(), 1024));
  }

  TwoComputers t = TRY(TwoComputers::make(folder, true));
  TRY(shareTowardB(*t.a, t.idB));

  table.section(fmt::format("Copied files: copy on A to the files on B's clipboard, receive folder in {}",
                            settings.bulkFolder));
  table.note("goal", "at least 0.90 of the bare stream, at most 4 MiB more memory, 10,000 small files within 5 s");
  const Nanos cpuBeforeBare = TRY(cpuOfBoth(t));
  const Nanos bare = TRY(bareStream(t, bytes));
  const Nanos cpuBare = TRY(cpuOfBoth(t)) - cpuBeforeBare;
  const int64_t peakA = peakResidentBytes();
  const int64_t peakB = TRY(peakOfB(t));
  const Nanos cpuBeforeBulk = TRY(cpuOfBoth(t));
  const Nanos bulk = TRY(copyToB(t, {big}, 1));
  const Nanos cpuBulk = TRY(cpuOfBoth(t)) - cpuBeforeBulk;
  const int64_t grownA = peakResidentBytes() - peakA;
  const int64_t grownB = TRY(peakOfB(t)) - peakB;
  dropReceived(folder);
  const double bulkRate = mibPerSecond(bytes, bulk);
  const double bareRate = mibPerSecond(bytes, bare);
  table.row(fmt::format("{} MiB file, rate", settings.bulkMib), fmt::format("{:.0f} MiB/s", bulkRate),
            fmt::format("{:.0f} MiB/s (bare TLS stream)", bareRate), ratioOf(bulkRate, bareRate));
  table.row(fmt::format("{} MiB file, copy to clipboard", settings.bulkMib), duration(bulk),
            duration(bare) + " (bare TLS stream)", ratioOf(static_cast<double>(bulk), static_cast<double>(bare)));
  // Where other work holds the cores, the rate follows the CPU time each needs.
  table.row(fmt::format("{} MiB file, CPU time of A and B", settings.bulkMib), duration(cpuBulk),
            duration(cpuBare) + " (bare TLS stream)",
            ratioOf(static_cast<double>(cpuBulk), static_cast<double>(cpuBare)));
  table.note("peak memory grown during the file, A / B", megabytes(grownA) + " / " + megabytes(grownB));

  const Nanos many = TRY(copyToB(t, small, 2));
  dropReceived(folder);
  table.note(fmt::format("{} files of 1 KiB, copy to clipboard", settings.smallFiles), duration(many));

  // The pointer alone, then while the large file travels.
  table.section(fmt::format("Pointer path at {}/s while the {} MiB file travels", kPointerRate, settings.bulkMib));
  TRY(crossToB(*t.a));
  const PathRun alone = TRY(runPath(t, kPointerRate, settings.pointerDuration));
  TRY(t.clipboardA->copyFiles({big}));
  const auto during = runPath(t, kPointerRate, settings.pointerDuration);
  TRY(t.b->ask("files 3"));
  dropReceived(folder);
  const PathRun busy = TRY(during);
  const Summary with = busy.latency(), without = alone.latency();
  table.row("move to injection p50 during the file", duration(with.p50), duration(without.p50) + " (no transfer)",
            ratioOf(static_cast<double>(with.p50), static_cast<double>(without.p50)));
  table.row("move to injection p99 during the file", duration(with.p99), duration(without.p99) + " (no transfer)",
            ratioOf(static_cast<double>(with.p99), static_cast<double>(without.p99)));
  table.note("moves merged, lost", fmt::format("{}, {} of {}", busy.merged, busy.lost, busy.moves));
  TRY(stopSharing(*t.a));
  return ok();
}

}  // namespace vrel::bench
