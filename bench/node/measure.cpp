#include "measure.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace vrel::bench {

namespace {

Nanos clockNanos(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// One "<key>: <n> kB" line of a process's status, in bytes.
int64_t statusBytes(std::string_view key, const std::string& statusPath = "/proc/self/status") {
  std::ifstream status(statusPath);
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stoll(line.substr(key.size())) * 1024;
  }
  return 0;
}

int64_t residentBytes() { return statusBytes("VmRSS:"); }

// The fields of /proc/<pid>/stat from the third on, the state: the second, the command, may hold
// spaces and parentheses, so they are counted from its last ')'.
std::optional<std::istringstream> statFields(const std::filesystem::path& stat) {
  std::string line;
  if (!std::getline(std::ifstream(stat), line)) return std::nullopt;
  const size_t end = line.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  return std::istringstream(line.substr(end + 1));
}

// The parent and minor faults of /proc/<pid>/stat.
std::optional<PagesMet> statPages(const std::filesystem::path& stat) {
  auto read = statFields(stat);
  if (!read) return std::nullopt;
  std::istringstream& fields = *read;
  std::string state, skip;
  PagesMet met;
  // state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt
  if (!(fields >> state >> met.parent >> skip >> skip >> skip >> skip >> skip >> met.pages)) return std::nullopt;
  return met;
}

}  // namespace

int64_t peakResidentBytes() { return statusBytes("VmHWM:"); }

std::map<pid_t, PagesMet> pagesMetInProcessTree() {
  std::map<pid_t, PagesMet> all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto met = statPages(entry.path() / "stat")) all[std::stoi(name)] = *met;
  }
  std::map<pid_t, PagesMet> tree;
  const pid_t self = ::getpid();
  if (all.contains(self)) tree[self] = all[self];
  // Children are listed after their parents only when their ids did not wrap around.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, met] : all) {
      if (!tree.contains(pid) && tree.contains(met.parent)) grew = tree.emplace(pid, met).second;
    }
  }
  return tree;
}

int64_t residentBytesOf(pid_t pid) { return statusBytes("VmRSS:", fmt::format("/proc/{}/status", pid)); }

Nanos monotonicNanos() { return clockNanos(CLOCK_MONOTONIC); }

Nanos threadCpuNanos() { return clockNanos(CLOCK_THREAD_CPUTIME_ID); }

std::vector<pid_t> threadsOfThisProcess() {
  std::vector<pid_t> threads;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    const std::string name = task.path().filename();
    pid_t tid = 0;
    std::from_chars(name.data(), name.data() + name.size(), tid);
    if (tid > 0) threads.push_back(tid);
  }
  return threads;
}

Nanos namedThreadsCpuNanos(std::string_view name) {
  Nanos total = 0;
  for (const pid_t tid : threadsOfThisProcess()) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name) continue;
    // The first figure of schedstat is the thread's time on a processor, in nanoseconds.
    Nanos ran = 0;
    if (std::ifstream(task + "/schedstat") >> ran) total += ran;
  }
  return total;
}

Nanos processCpuNanos(pid_t pid) {
  // Its user and system times count the threads that ended too, to the clock tick.
  auto fields = statFields("/proc/" + std::to_string(pid) + "/stat");
  if (!fields) return 0;
  std::string skip;
  for (int i = 3; i < 14; ++i) *fields >> skip;  // state ... cmajflt
  int64_t user = 0, system = 0;
  if (!(*fields >> user >> system)) return 0;
  return (user + system) * kSecond / ::sysconf(_SC_CLK_TCK);
}

void waitUntil(Nanos when) {
  constexpr Nanos kSpin = 150 * kMicro;
  if (when - monotonicNanos() > kSpin) {
    Nanos wake = when - kSpin;
    timespec ts{static_cast<time_t>(wake / kSecond), static_cast<long>(wake % kSecond)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
  }
  while (monotonicNanos() < when) {
  }
}

Usage Usage::ofThisProcess() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return Usage{.at = monotonicNanos(),
               .cpu = clockNanos(CLOCK_PROCESS_CPUTIME_ID),
               .rssBytes = residentBytes(),
               .wakeups = ru.ru_nvcsw};
}

std::string Usage::text() const { return fmt::format("{} {} {} {}", at, cpu, rssBytes, wakeups); }

Result<Usage> Usage::parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  Usage u;
  if (!(in >> u.at >> u.cpu >> u.rssBytes >> u.wakeups)) return Error("bad usage line: " + std::string(text));
  return u;
}

Nanos quantile(const std::vector<Nanos>& sorted, double q) {
  if (sorted.empty()) return 0;
  auto at = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

Summary summarize(std::vector<Nanos> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return Summary{samples.size(), quantile(samples, 0.5), quantile(samples, 0.99), samples.back()};
}

std::string duration(Nanos n) {
  if (n >= 10 * kSecond) return fmt::format("{:.1f} s", static_cast<double>(n) / kSecond);
  if (n >= kSecond) return fmt::format("{:.2f} s", static_cast<double>(n) / kSecond);
  if (n >= 10 * kMilli) return fmt::format("{:.1f} ms", static_cast<double>(n) / kMilli);
  return fmt::format("{:.3f} ms", static_cast<double>(n) / kMilli);
}

std::string megabytes(int64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

std::string kilobytes(int64_t bytes) { return fmt::format("{:.0f} kB", static_cast<double>(bytes) / 1e3); }

std::optional<double> ratioOf(double value, double bare) {
  if (bare <= 0) return std::nullopt;
  return value / bare;
}

void Table::section(std::string title) { rows_.push_back(Row{.section = true, .ratio = "", .figure = std::move(title), .value = "", .bare = ""}); }

void Table::row(std::string figure, std::string value, std::string bare, std::optional<double> ratio) {
  rows_.push_back(Row{.section = false,
                      .ratio = ratio ? fmt::format("{:.2f}x", *ratio) : "-",
                      .figure = std::move(figure),
                      .value = std::move(value),
                      .bare = std::move(bare)});
}

void Table::note(std::string figure, std::string value) {
  rows_.push_back(Row{.section = false, .ratio = "", .figure = std::move(figure), .value = std::move(value), .bare = ""});
}

void Table::print() const {
  size_t figureWidth = 6;
  size_t valueWidth = 4;
  for (const Row& r : rows_) {
    figureWidth = std::max(figureWidth, r.section ? r.figure.size() + 4 : r.figure.size());
    valueWidth = std::max(valueWidth, r.value.size());
  }
  const auto line = [&](std::string_view ratio, std::string_view figure, std::string_view value, std::string_view bare) {
    return fmt::format("| {:>7} | {:<{}} | {:>{}} | {} |\n", ratio, figure, figureWidth, value, valueWidth, bare);
  };
  std::string out = line("ratio", "figure", "Vrel", "bare limit");
  out += fmt::format("|{:-<9}|{:-<{}}|{:->{}}:|{:-<12}|\n", "", "", figureWidth + 2, "", valueWidth + 1, "");
  for (const Row& r : rows_) {
    out += r.section ? line("", "**" + r.figure + "**", "", "") : line(r.ratio, r.figure, r.value, r.bare);
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace vrel::bench
