// What the clipboard history costs at its usual largest: copies of 4 MiB of text kept in a
// history that holds 24 of them (96 MiB), each copy sealing and rewriting the whole file, and
// the start that opens it again. Beside each figure, the bare limit measured in the same run:
// writing and flushing the same bytes to a file (save), reading them (start), and the history's
// own size (memory). The ratio comes first.
//
//   vrel-bench-history [--copies N] [--mib-per-copy N] [--folder PATH]
//
// The retention keeps the history at its size: each copy is recorded an hour and a second
// after the one before under a retention of one day, so the 25th oldest leaves as a copy comes.
#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../node/measure.h"
#include "base/crypto.h"
#include "base/files.h"
#include "clipboardhistory/history.h"
#include "clipboardhistory/limits.h"
#include "vault/vault.h"

namespace vrel::bench {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
constexpr int64_t kMiB = 1 << 20;
constexpr int kKept = 24;  // copies the history holds
constexpr auto kSpacing = std::chrono::hours(1) + std::chrono::seconds(1);

struct Settings {
  int copies = 8;  // timed once the history is full
  int64_t mibPerCopy = 4;
  std::string folder = temporaryFolder();
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--copies") {
      s.copies = std::atoi(argv[i + 1]);
    } else if (flag == "--mib-per-copy") {
      s.mibPerCopy = std::atoll(argv[i + 1]);
    } else if (flag == "--folder") {
      s.folder = argv[i + 1];
    }
  }
  if (argc % 2 == 0 || s.copies <= 0 || s.mibPerCopy <= 0 || s.mibPerCopy > 4) {
    throw std::runtime_error("usage: --copies N --mib-per-copy 1..4 --folder PATH");
  }
  return s;
}

// The peak resident size starts again from the current one, after what was freed went back to
// the system.
void resetPeak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// What one step took: time on the clock and the peak resident size it reached.
struct Took {
  Seconds wall{};
  int64_t peakBytes = 0;
};

template <typename Step>
Took measure(Step&& step) {
  resetPeak();
  const auto start = std::chrono::steady_clock::now();
  step();
  return {std::chrono::steady_clock::now() - start, peakResidentBytes()};
}

void must(const Result<void>& r, std::string_view what) {
  if (!r) throw std::runtime_error(fmt::format("{}: {}", what, r.error().text()));
}

// A copy's text: printable, different for every copy, nothing the file's JSON must escape.
std::string copyText(int n, size_t bytes) {
  std::string text = fmt::format("copie {} ", n);
  text.reserve(bytes);
  for (size_t i = 0; text.size() < bytes; ++i) text.push_back(static_cast<char>('a' + (i * 7 + n) % 26));
  return text;
}

Seconds median(std::vector<Seconds> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void row(double ratio, std::string_view what, std::string_view ours, std::string_view bare) {
  fmt::print("| {:.2f} | {} | {} / {} |\n", ratio, what, ours, bare);
}

std::string mb(int64_t bytes) { return fmt::format("{:.0f} MiB", static_cast<double>(bytes) / kMiB); }
std::string ms(Seconds s) { return fmt::format("{:.0f} ms", s.count() * 1000); }

int run(const Settings& s) {
  const fs::path folder = fs::path(s.folder) / fmt::format("vrel-bench-history-{}", ::getpid());
  fs::create_directories(folder);
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{folder};
  const vault::Vault vault = *vault::newVault(*randomBytes(kAesGcmKeyBytes));
  vault::StreamingProtectorOf<clipboardhistory::Protector> protector(vault);
  const size_t bytes = static_cast<size_t>(s.mibPerCopy * kMiB);
  const int64_t historyBytes = kKept * static_cast<int64_t>(bytes);
  const int64_t baseline = Usage::ofThisProcess().rssBytes;

  auto archive = clipboardhistory::Archive::Open(folder.string(), &protector);
  if (!archive) throw std::runtime_error(archive.error().text());
  WallTime at = systemClock().wallNow();
  int n = 0;
  auto addOne = [&] {
    const std::string text = copyText(n++, bytes);
    at += kSpacing;
    must((*archive)->AddText(text, 1, at), "add a copy");
  };
  for (int i = 0; i < kKept; ++i) addOne();

  std::vector<Seconds> copyTimes;
  int64_t copyPeak = 0;
  for (int i = 0; i < s.copies; ++i) {
    const Took took = measure(addOne);
    copyTimes.push_back(took.wall);
    copyPeak = std::max(copyPeak, took.peakBytes - baseline);
  }
  const std::string file = (folder / clipboardhistory::kFileName).string();
  const auto fileBytes = static_cast<int64_t>(fs::file_size(file));
  if ((*archive)->List(1, at)->size() != kKept) throw std::runtime_error("the history does not hold its copies");
  archive->reset();

  // The bare save: the same number of bytes written, flushed and renamed into place.
  std::vector<Seconds> bareSaves;
  {
    const std::string same(static_cast<size_t>(fileBytes), 's');
    for (int i = 0; i < s.copies; ++i) {
      bareSaves.push_back(measure([&] { must(replaceFile((folder / "bare").string(), same), "bare save"); }).wall);
    }
  }

  // The start: the history opened and listed, as the node does, against reading the file.
  std::unique_ptr<clipboardhistory::Archive> reopened;
  const Took start = measure([&] {
    auto opened = clipboardhistory::Archive::Open(folder.string(), &protector);
    if (!opened) throw std::runtime_error(opened.error().text());
    reopened = std::move(*opened);
    if (!reopened->List(1, at)) throw std::runtime_error("list");
  });
  const Took bareRead = measure([&] {
    if (!readFileBounded(file, clipboardhistory::kMaxFileBytes)) throw std::runtime_error("read");
  });
  const int64_t startPeak = start.peakBytes - baseline;

  fmt::print("Clipboard history of {} copies of {} MiB ({} MiB), file of {} MiB, {} copies timed, in {}\n\n", kKept,
             s.mibPerCopy, historyBytes / kMiB, fileBytes / kMiB, s.copies, s.folder);
  fmt::print("| ratio | what | Vrel / bare |\n|---|---|---|\n");
  const Seconds copy = median(copyTimes);
  const Seconds bareSave = median(bareSaves);
  row(copy / bareSave, "a copy kept, median / the file's bytes saved and flushed", ms(copy), ms(bareSave));
  row(static_cast<double>(copyPeak) / static_cast<double>(historyBytes), "peak memory during a copy / the history's size",
      mb(copyPeak), mb(historyBytes));
  row(start.wall / bareRead.wall, "start: the history opened and listed / the file read", ms(start.wall),
      ms(bareRead.wall));
  row(static_cast<double>(startPeak) / static_cast<double>(historyBytes),
      "peak memory at start / the history's size", mb(startPeak), mb(historyBytes));
  return 0;
}

}  // namespace
}  // namespace vrel::bench

int main(int argc, char** argv) {
  try {
    return vrel::bench::run(vrel::bench::parse(argc, argv));
  } catch (const std::exception& e) {
    fmt::print(stderr, "vrel-bench-history: {}\n", e.what());
    return 1;
  }
}
