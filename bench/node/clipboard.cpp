// Clipboard text from A's clipboard to B's: from the copy on A to the moment B's engine writes
// the text to B's clipboard, beside a bare TLS 1.3 round trip of the same bytes between the
// same two endpoints; and the pointer path while large texts travel.
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "bare_tls.h"
#include "base/block_reuse.h"
#include "base/environment.h"
#include "base/lines.h"
#include "desktop_control.h"
#include "pointer_path.h"
#include "scenarios.h"
#include "win/desktop_link.h"

namespace vrel::bench {

namespace {

constexpr size_t kSmallText = kSmallClipboardText;
constexpr size_t kLargeText = kLargeClipboardText;
constexpr int kPointerRate = 1000;
constexpr Nanos kCopySpacing = kClipboardCopySpacing;
// A copy of the large text while the pointer moves, as often as a user could.
constexpr auto kCopyPeriod = 200ms;
constexpr Nanos kTurn = kSecond;

// Each copy waits for its paste on B, and copies keep within the connections a computer
// admits from one address in a second.
Result<std::vector<Nanos>> copyToB(TwoComputers& t, size_t bytes, int runs, int& copies) {
  std::vector<Nanos> took;
  for (int i = 0; i < runs; ++i) {
    const std::string text = copiedText(bytes, ++copies);
    if (i > 0) waitUntil(monotonicNanos() + kCopySpacing);
    const Nanos at = monotonicNanos();
    TRY(t.clipboardA->copy(text));
    std::istringstream answer(TRY(t.b->ask(fmt::format("pasted {}", copies))));
    Nanos written = 0;
    if (!(answer >> written)) return Error("bad paste answer");
    took.push_back(written - at);
  }
  return took;
}

Result<std::vector<Nanos>> bareRoundTrips(TwoComputers& t, size_t bytes, int runs) {
  auto stream = TRY(dialEcho(t.a->engine().identity(), t.fingerprintB, t.echoAddress));
  LineReader lines(*stream, kMaxEchoLine);
  std::vector<Nanos> took;
  for (int i = 0; i < runs; ++i) {
    const Nanos at = monotonicNanos();
    TRY(stream->write(stampedLine(at, bytes)));
    TRY(lines.next());
    took.push_back(monotonicNanos() - at);
  }
  stream->close();
  TRY(t.b->ask("echoes"));  // B keeps no times for later runs
  return took;
}

// The path while another program on A copies a new 4 MiB text every kCopyPeriod; the path's
// own wait at its end lets the last copy arrive before the next turn.
Result<PathRun> runPathWhileCopying(TwoComputers& t, Nanos duration, int& copied) {
  std::atomic<bool> moving{true};
  Result<void> copying = ok();
  std::thread copier([&] {
    for (int n = copied; moving.load(); ++n) {
      copying = t.clipboardA->copy(copiedText(kLargeText, 1'000'000 + n));
      if (!copying) return;
      ++copied;
      std::this_thread::sleep_for(kCopyPeriod);
    }
  });
  auto path = runPath(t, kPointerRate, duration);
  moving = false;
  copier.join();
  TRY(copying);
  return path;
}

void addTextRows(Table& table, const std::string& size, const Summary& copy, const Summary& bare);

// Waits until B's clipboard has changed from `before` and no program holds it open, looking
// every millisecond without reading the content: when a program on B can paste what came. The
// time it was seen.
Result<Nanos> nextOnB(e2e::DesktopControl& deskB, uint32_t before, Nanos limit) {
  const Nanos until = monotonicNanos() + limit;
  for (;;) {
    const auto state = TRY(deskB.clipboardState());
    const Nanos seen = monotonicNanos();
    if (state.sequence != before && !state.open) return seen;
    if (seen > until) return Error("nothing new on B's clipboard");
    std::this_thread::sleep_for(1ms);
  }
}

// One text with the agents: its time, and the pages each process met for the first time
// meanwhile.
struct AgentCopy {
  Nanos took = 0;
  std::map<pid_t, int64_t> pages;
};

std::map<pid_t, int64_t> pagesMetSince(const std::map<pid_t, PagesMet>& before) {
  std::map<pid_t, int64_t> met;
  for (const auto& [pid, now] : pagesMetInProcessTree()) {
    const auto then = before.find(pid);
    met[pid] = now.pages - (then == before.end() ? 0 : then->second.pages);
  }
  return met;
}

// A program on A copies each text and a person on B could paste it: the real agents read and
// write the clipboards of their desktops. Timed from the moment A's copy is done.
Result<std::vector<AgentCopy>> copyWithAgents(e2e::DesktopControl& deskA, e2e::DesktopControl& deskB,
                                              size_t bytes, int runs, int& copies) {
  std::vector<AgentCopy> copied;
  for (int i = 0; i < runs; ++i) {
    const std::string text = copiedText(bytes, ++copies);
    if (i > 0) waitUntil(monotonicNanos() + kCopySpacing);
    const uint32_t before = TRY(deskB.clipboardState()).sequence;
    TRY(deskA.copyText(text));
    const auto pagesBefore = pagesMetInProcessTree();
    const Nanos at = monotonicNanos();
    const Nanos seen = TRY(nextOnB(deskB, before, 30 * kSecond));
    auto pages = pagesMetSince(pagesBefore);
    if (TRY(deskB.clipboard()).text != text) return Error("B's clipboard holds another text");
    copied.push_back(AgentCopy{.took = seen - at, .pages = std::move(pages)});
  }
  return copied;
}

// Copies until the agents carry one: each agent takes only what is copied after its start.
Result<void> awaitAgents(e2e::DesktopControl& deskA, e2e::DesktopControl& deskB, int& copies) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    const uint32_t before = TRY(deskB.clipboardState()).sequence;
    TRY(deskA.copyText(copiedText(kSmallText, ++copies)));
    if (nextOnB(deskB, before, kSecond)) return ok();
  }
  return Error("the clipboard agents never carried a text");
}

constexpr const char* kRoles[] = {"A's node", "A's desktop", "A's agent", "B's node", "B's desktop", "B's agent"};

// Which of the six processes of the two computers `pid` is, "other" for none.
std::string roleOf(const TwoComputers& t, const std::map<pid_t, PagesMet>& tree, pid_t pid) {
  const pid_t self = ::getpid();
  if (pid == self) return "A's node";
  if (t.hostA && pid == t.hostA->pid()) return "A's desktop";
  if (t.hostB && pid == t.hostB->pid()) return "B's desktop";
  if (pid == t.b->pid()) return "B's node";
  const auto it = tree.find(pid);
  if (it != tree.end() && it->second.parent == self) return "A's agent";
  if (it != tree.end() && it->second.parent == t.b->pid()) return "B's agent";
  return "other";
}

// "35746: A's node 7018, ..." for the six processes of the two computers.
std::string pagesByProcess(const TwoComputers& t, const std::map<pid_t, int64_t>& pages) {
  const auto tree = pagesMetInProcessTree();
  std::map<std::string, int64_t> byRole;
  int64_t total = 0;
  for (const auto& [pid, n] : pages) {
    byRole[roleOf(t, tree, pid)] += n;
    total += n;
  }
  std::string text = fmt::format("{}:", total);
  for (const std::string name : {"A's node", "A's desktop", "A's agent", "B's node", "B's desktop", "B's agent", "other"}) {
    if (const auto it = byRole.find(name); it != byRole.end() && (it->second != 0 || name != "other")) {
      text += fmt::format(" {} {},", name, it->second);
    }
  }
  text.pop_back();
  return text;
}

// The resident memory of each of the six processes now.
std::map<std::string, int64_t> memoryByRole(const TwoComputers& t) {
  const auto tree = pagesMetInProcessTree();
  std::map<std::string, int64_t> memory;
  for (const auto& [pid, met] : tree) {
    const std::string role = roleOf(t, tree, pid);
    if (role != "other") memory[role] += residentBytesOf(pid);
  }
  return memory;
}

// The memory of each process when idle, right after 1 large text and after a burst of them, and a
// while after each; against the idle size, the larger of the two later ones.
struct MemoryAfterTexts {
  std::map<std::string, int64_t> idle, afterOne, laterOne, afterTen, laterTen;
};

void addMemoryRows(Table& table, const MemoryAfterTexts& m, Nanos wait, int burst) {
  table.section(fmt::format("Memory with the agents: idle, right after 1 text of 4 MiB, {} s later, right after {}, {} s later",
                            wait / kSecond, burst, wait / kSecond));
  table.note("goal", fmt::format("within {} s at most 1.2x idle; a node at most 16 MB", wait / kSecond));
  for (const std::string role : kRoles) {
    const auto at = [&](const std::map<std::string, int64_t>& of) {
      const auto it = of.find(role);
      return it == of.end() ? int64_t{0} : it->second;
    };
    const int64_t idle = at(m.idle), later = std::max(at(m.laterOne), at(m.laterTen));
    table.row("memory of " + role,
              fmt::format("{} / {} / {} / {}", megabytes(at(m.afterOne)), megabytes(at(m.laterOne)),
                          megabytes(at(m.afterTen)), megabytes(at(m.laterTen))),
              megabytes(idle) + " (idle)", ratioOf(static_cast<double>(later), static_cast<double>(idle)));
  }
}

std::vector<Nanos> timesOf(const std::vector<AgentCopy>& copies) {
  std::vector<Nanos> took;
  for (const AgentCopy& c : copies) took.push_back(c.took);
  return took;
}

// Two computers with their clipboard agents ready, A sharing towards B, and each one's desktop.
struct AgentPair {
  TwoComputers t;
  e2e::DesktopControl deskA, deskB;
};

Result<AgentPair> agentPair(const Settings& settings, std::string_view folder, int& copies) {
  TwoComputers t = TRY(TwoComputers::make(fmt::format("{}/{}", settings.folder, folder), true, &settings.desktops));
  TRY(shareTowardB(*t.a, t.idB));
  e2e::DesktopControl deskA = TRY(e2e::DesktopControl::connect(e2e::desktopControlSocket(t.hostFolderA)));
  e2e::DesktopControl deskB = TRY(e2e::DesktopControl::connect(e2e::desktopControlSocket(t.hostFolderB)));
  TRY(awaitAgents(deskA, deskB, copies));
  return AgentPair{std::move(t), std::move(deskA), std::move(deskB)};
}

// A's agent finds its desktop host through the variable while the computers start.
struct DesktopHostVariableRemoved {
  ~DesktopHostVariableRemoved() { removeEnvironmentVariable(win::kDesktopHostVariable); }
};

}  // namespace

std::string copiedText(size_t bytes, int n) {
  std::string text = fmt::format("copie {} ", n);
  text.resize(bytes, 'x');
  return text;
}

Result<TextCopyTimes> linuxPairTextCopies(const Settings& settings) {
  DesktopHostVariableRemoved removed;
  int copies = 0;
  AgentPair pair = TRY(agentPair(settings, "clipboard-agents-beside-windows", copies));
  auto& [t, deskA, deskB] = pair;
  TextCopyTimes times;
  times.small = timesOf(TRY(copyWithAgents(deskA, deskB, kSmallText, settings.clipboardRuns * 5, copies)));
  times.large = timesOf(TRY(copyWithAgents(deskA, deskB, kLargeText, settings.clipboardRuns, copies)));
  TRY(stopSharing(*t.a));
  return times;
}

Result<void> benchClipboardWithAgents(const Settings& settings, Table& table) {
  DesktopHostVariableRemoved removed;
  int copies = 0;
  AgentPair pair = TRY(agentPair(settings, "clipboard-agents", copies));
  auto& [t, deskA, deskB] = pair;

  table.section("Clipboard text with the agents: copy on A's desktop to the text on B's clipboard");
  table.note("goal", "4 MiB within 300 ms, the first after start too; A's agent looks at the clipboard every 100 ms");
  const int smallRuns = settings.clipboardRuns * 5;
  const auto small = TRY(copyWithAgents(deskA, deskB, kSmallText, smallRuns, copies));
  addTextRows(table, "1 KiB", summarize(timesOf(small)), summarize(TRY(bareRoundTrips(t, kSmallText, smallRuns))));

  // The first large text after start, then, once the memory kept for large texts has gone
  // back, a burst of them: its first meets fresh memory again, the others what it left.
  MemoryAfterTexts memory;
  memory.idle = memoryByRole(t);
  const AgentCopy first = TRY(copyWithAgents(deskA, deskB, kLargeText, 1, copies)).front();
  memory.afterOne = memoryByRole(t);
  std::this_thread::sleep_for(settings.memoryWait);
  memory.laterOne = memoryByRole(t);
  const auto burst = TRY(copyWithAgents(deskA, deskB, kLargeText, settings.clipboardRuns, copies));
  memory.afterTen = memoryByRole(t);
  const Summary bare = summarize(TRY(bareRoundTrips(t, kLargeText, settings.clipboardRuns)));
  const auto ratio = [&](Nanos took) { return ratioOf(static_cast<double>(took), static_cast<double>(bare.p50)); };
  table.row("4 MiB text, the first after start", duration(first.took), duration(bare.p50) + " (TLS round trip p50)",
            ratio(first.took));
  table.note("pages met for the first time, that text", pagesByProcess(t, first.pages));
  const std::string pause = fmt::format("4 MiB text after {} s without one", settings.memoryWait / 1s);
  table.row(pause, duration(burst.front().took), duration(bare.p50) + " (TLS round trip p50)", ratio(burst.front().took));
  table.note("pages met for the first time, that text", pagesByProcess(t, burst.front().pages));
  if (burst.size() > 1) {
    const std::vector<AgentCopy> warm(burst.begin() + 1, burst.end());
    addTextRows(table, fmt::format("4 MiB, the {} that follow it,", warm.size()), summarize(timesOf(warm)), bare);
    table.note("pages met for the first time, the last 4 MiB text", pagesByProcess(t, burst.back().pages));
  }
  std::this_thread::sleep_for(settings.memoryWait);
  memory.laterTen = memoryByRole(t);
  addMemoryRows(table, memory, std::chrono::duration_cast<std::chrono::nanoseconds>(settings.memoryWait).count(),
                settings.clipboardRuns);
  return stopSharing(*t.a);
}

namespace {

void addTextRows(Table& table, const std::string& size, const Summary& copy, const Summary& bare) {
  const auto ratio = [](Nanos value, Nanos limit) {
    return ratioOf(static_cast<double>(value), static_cast<double>(limit));
  };
  table.row(size + " text, copy to paste p50", duration(copy.p50), duration(bare.p50) + " (TLS round trip)",
            ratio(copy.p50, bare.p50));
  table.row(size + " text, copy to paste p99", duration(copy.p99), duration(bare.p99) + " (TLS round trip)",
            ratio(copy.p99, bare.p99));
  table.row(size + " text, copy to paste max", duration(copy.max), duration(bare.max) + " (TLS round trip)",
            ratio(copy.max, bare.max));
}

}  // namespace

Result<void> benchClipboard(const Settings& settings, Table& table) {
  TwoComputers t = TRY(TwoComputers::make(settings.folder + "/clipboard", true));
  TRY(shareTowardB(*t.a, t.idB));

  table.section("Clipboard text: copy on A to the text written on B's clipboard");
  table.note("goal", "1 KiB within 5 ms, 4 MiB within 100 ms");
  int copies = 0;
  for (auto [name, bytes, runs] : {std::tuple{std::string("1 KiB"), kSmallText, settings.clipboardRuns * 5},
                                   std::tuple{std::string("4 MiB"), kLargeText, settings.clipboardRuns}}) {
    std::vector<Nanos> took = TRY(copyToB(t, bytes, runs, copies));
    const Summary bare = summarize(TRY(bareRoundTrips(t, bytes, runs)));
    // The first large text meets memory no text has used; the others, what it left.
    if (bytes == kLargeText && took.size() > 1) {
      table.row("4 MiB text, the first after start", duration(took.front()), duration(bare.p50) + " (TLS round trip p50)",
                ratioOf(static_cast<double>(took.front()), static_cast<double>(bare.p50)));
      took.erase(took.begin());
      name = fmt::format("4 MiB, the {} that follow it,", took.size());
    }
    addTextRows(table, name, summarize(std::move(took)), bare);
  }

  // The pointer alone, then while a 4 MiB text is copied every kCopyPeriod, taking turns so
  // that both see the same moments of a machine that other work shares.
  table.section(fmt::format("Pointer path at {}/s while 4 MiB texts travel", kPointerRate));
  TRY(crossToB(*t.a));
  PathRun alone, busy;
  int copiedMeanwhile = 0;
  for (Nanos done = 0; done < settings.pointerDuration; done += kTurn) {
    const Nanos turn = std::min(kTurn, settings.pointerDuration - done);
    alone.add(TRY(runPath(t, kPointerRate, turn)));
    busy.add(TRY(runPathWhileCopying(t, turn, copiedMeanwhile)));
  }
  const auto ratio = [](Nanos value, Nanos limit) {
    return ratioOf(static_cast<double>(value), static_cast<double>(limit));
  };
  const Summary with = busy.latency(), without = alone.latency();
  table.row("move to injection p50 during copies", duration(with.p50), duration(without.p50) + " (no copy)",
            ratio(with.p50, without.p50));
  table.row("move to injection p99 during copies", duration(with.p99), duration(without.p99) + " (no copy)",
            ratio(with.p99, without.p99));
  table.note("4 MiB copies meanwhile / moves merged, lost",
             fmt::format("{} / {}, {} of {}", copiedMeanwhile, busy.merged, busy.lost, busy.moves));
  return stopSharing(*t.a);
}

}  // namespace vrel::bench
