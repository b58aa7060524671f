// Clipboard text with the Windows node under Wine as B. A is the Linux node of this process on a
// host of its own, with its real agent on a simulated desktop; B is the Windows build's node on
// another host, with its agent under Wine. A program on A's desktop copies, and the time runs
// from the end of that copy to the moment another Windows program on B can read the new text:
// it looks at the clipboard's sequence every millisecond, opens the clipboard once the agent has
// closed it and writes a line, which this process times as it reads it. Beside each figure, the
// Linux pair's of the same run, timed the same way on B's simulated desktop.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "base/files.h"
#include "desktop_control.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "pointer_path.h"
#include "scenarios.h"
#include "win/desktop_link.h"
#include "wine_clipboard.h"
#include "windows_computer.h"

namespace vrel::bench {

namespace {

constexpr auto kPatience = interop::kWineNodePatience;

std::string loadAverage() {
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  const size_t third = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
  return load.substr(0, third);
}

// The time of the watcher's first line from `from` on that tells of a change to a text of
// `bytes` bytes.
Result<Nanos> readableOnB(interop::WineProcess& watcher, size_t from, size_t bytes) {
  const std::string wanted = " text " + std::to_string(bytes);
  const int at = watcher.output().waitFor(
      [&](const std::string& line) { return line.starts_with("changed ") && line.ends_with(wanted); }, from, 30s);
  if (at < 0) return Error("the text never came to B's clipboard:\n" + watcher.transcript());
  const auto line = watcher.output().timedLines(static_cast<size_t>(at)).front();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(line.at.time_since_epoch()).count();
}

// A program on A's desktop copies each text; the time until a program on B can read it.
Result<std::vector<Nanos>> copyToWindows(e2e::DesktopControl& deskA, interop::WineProcess& watcher, size_t bytes,
                                         int runs, int& copies) {
  std::vector<Nanos> took;
  for (int i = 0; i < runs; ++i) {
    const std::string text = copiedText(bytes, ++copies);
    if (i > 0) waitUntil(monotonicNanos() + kClipboardCopySpacing);
    const size_t from = watcher.lineCount();
    TRY(deskA.copyText(text));
    const Nanos at = monotonicNanos();
    took.push_back(TRY(readableOnB(watcher, from, bytes)) - at);
  }
  return took;
}

// Copies until the agents carry one: each takes only what is copied after its start.
Result<void> awaitAgents(e2e::DesktopControl& deskA, interop::WineProcess& watcher, int& copies) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    const size_t from = watcher.lineCount();
    const std::string text = copiedText(kSmallClipboardText, ++copies);
    TRY(deskA.copyText(text));
    if (watcher.output().waitFor([](const std::string& line) { return line.starts_with("changed "); }, from, 2s) >= 0) {
      return ok();
    }
  }
  return Error("the clipboard agents never carried a text to the Windows computer");
}

// The part that runs on A's host: this thread is in its network.
Result<TextCopyTimes> copiesOnHostA(const Settings& settings, interop::WineNode& windows, interop::WineProcess& watcher,
                                    const std::string& idWindows) {
  struct Environment {
    ~Environment() { ::unsetenv(win::kDesktopHostVariable); }
  } restored;  // A's agent finds its desktop host through it
  const std::string hostFolder = settings.folder + "/desktop-beside-windows";
  Process host = TRY(e2e::startDesktopHost(settings.desktops.hostProgram, hostFolder));
  ::setenv(win::kDesktopHostVariable, hostFolder.c_str(), 1);
  NodeOptions options;
  options.folder = settings.folder + "/linux-beside-windows";
  options.name = "bench-linux";
  options.desktopHost = hostFolder;
  options.agentProgram = settings.desktops.agentProgram;
  auto a = TRY(BenchNode::create(options));
  TRY(a->run());
  if (!a->waitFor(peerFound(idWindows), kPatience)) return Error("the Linux node never found the Windows one");
  TRY(pairWithWindows(*a, windows, idWindows));
  TRY(shareTowardB(*a, idWindows));
  e2e::DesktopControl deskA = TRY(e2e::DesktopControl::connect(e2e::desktopControlSocket(hostFolder)));
  int copies = 0;
  TRY(awaitAgents(deskA, watcher, copies));
  TextCopyTimes times;
  times.small = TRY(copyToWindows(deskA, watcher, kSmallClipboardText, settings.clipboardRuns * 5, copies));
  times.large = TRY(copyToWindows(deskA, watcher, kLargeClipboardText, settings.clipboardRuns, copies));
  TRY(stopSharing(*a));
  return times;
}

Result<TextCopyTimes> copiesToWindows(const Settings& settings) {
  const std::string& build = settings.windowsBuild;
  const interop::WindowsNodePrograms programs = TRY(windowsProgramsIn(build));
  const std::string agent = TRY(windowsBuildFile(build, "cmd/vrel-clipboard-agent/vrel-clipboard-agent.exe"));
  const std::string reader = TRY(windowsBuildFile(build, "tests/interop/vrel-wine-clipboard.exe"));
  auto x = TRY(interop::XDisplay::open());
  auto hosts = TRY(e2e::LanHosts::create(2));
  auto host = TRY(interop::WindowsHost::create(programs, VREL_BENCH_WINE_PREFIX, *x, (*hosts)[1].netns));
  interop::WineNode windows = TRY(host->startNode(settings.folder + "/windows-clipboard", "bench-windows",
                                                  {"--clipboard-agent", interop::windowsPathOf(agent)}));
  const auto ready = windows.waitEvent("engine_ready", 0, nullptr, nullptr, interop::kWinePrefixMade);
  if (!ready) return Error("the Windows node never became ready:\n" + windows.transcript());
  const std::string pastes = settings.folder + "/windows-pastes";
  TRY(makeFolders(pastes));
  interop::WineClipboard clipboard(*host, reader, pastes);
  auto watcher = TRY(clipboard.watch(24 * 3600));
  Result<TextCopyTimes> times = Error("A's host never ran");
  TRY(e2e::inNetns((*hosts)[0].netns, [&] {
    times = copiesOnHostA(settings, windows, *watcher, e2e::textOf(*ready->find("local"), "id"));
  }));
  return times;
}

void addRows(Table& table, const std::string& size, const Summary& onWindows, const Summary& onLinux) {
  const auto row = [&](const char* which, Nanos w, Nanos l) {
    table.row(fmt::format("{} text, copy to readable on B {}", size, which), duration(w),
              duration(l) + " (Linux pair)", ratioOf(static_cast<double>(w), static_cast<double>(l)));
  };
  row("p50", onWindows.p50, onLinux.p50);
  row("p99", onWindows.p99, onLinux.p99);
  row("max", onWindows.max, onLinux.max);
}

}  // namespace

Result<void> benchClipboardWithWindowsNode(const Settings& settings, Table& table) {
  const std::string loadBefore = loadAverage();
  const TextCopyTimes linuxPair = TRY(linuxPairTextCopies(settings));
  const TextCopyTimes withWindows = TRY(copiesToWindows(settings));
  table.section("Clipboard text with the agents, the Windows node and agent under Wine as B: copy on A's desktop "
                "to the text readable by another Windows program on B");
  table.note("load average (1, 5, 15 min) before / after", loadBefore + " / " + loadAverage());
  addRows(table, "1 KiB", summarize(withWindows.small), summarize(linuxPair.small));
  addRows(table, "4 MiB", summarize(withWindows.large), summarize(linuxPair.large));
  return ok();
}

}  // namespace vrel::bench
