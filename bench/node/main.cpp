// vrel-bench-node: what a user feels of the node, each figure beside the bare limit measured in the
// same run: the pointer path, start-up, the cost of an idle node, pairing, and clipboard text.
// It never runs as a test; scripts/bench-node builds and runs it.
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/block_reuse.h"
#include "hand_processor.h"
#include "peer.h"
#include "realtime.h"
#include "scenarios.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vrel-bench-node [--seconds N] [--rates LIST] [--idle-seconds N] [--runs N]\n"
    "                       [--copies N] [--memory-seconds N]\n"
    "                       [--only pointer,startup,pairing,clipboard,agents,bulk]\n"
    "                       [--node PATH] [--moves FILE] [--windows-node BUILD]\n"
    "                       [--windows-rates LIST] [--realtime] [--quick]\n"
    "  --seconds N       length of each pointer run (default 10)\n"
    "  --rates LIST      pointer moves per second, one run each (default 1000,8000)\n"
    "  --moves FILE      appends each pointer move's scheduled, begun and arrival times (ns)\n"
    "  --copies N        4 MiB clipboard texts copied (default 10), and five times as many of 1 KiB\n"
    "  --idle-seconds N  length of each idle measurement (default 60)\n"
    "  --memory-seconds N  how long after large texts the memory is read again (default 60)\n"
    "  --runs N          start-ups measured (default 5), and pairings (at most 3 a minute)\n"
    "  --only LIST       the scenarios to run: pointer (with idle), startup, pairing, clipboard,\n"
    "                    agents (clipboard text with the real agents);\n"
    "                    bulk (copied files) runs only when named\n"
    "  --bulk-mib N      size of the large copied file (default 2048)\n"
    "  --small-files N   number of small copied files (default 10000)\n"
    "  --bulk-folder P   where both computers keep copied files (default /dev/shm when present)\n"
    "  --node PATH       the node program whose start-up is measured\n"
    "  --windows-node BUILD\n"
    "                    also with the Windows node of BUILD (build/windows) under Wine as B: the\n"
    "                    pointer path when pointer runs, clipboard text with its agent when agents\n"
    "                    runs (beside the Linux pair's of the same run); on the 1920x1080 X display\n"
    "                    of $DISPLAY (xvfb-run -a -s \"-screen 0 1920x1080x24\"); needs root, for\n"
    "                    the network namespaces\n"
    "  --windows-rates LIST  its moves per second, one run each (default: --rates)\n"
    "  --realtime        the nodes, their desktops and the bare streams' receiver run at the lowest\n"
    "                    real-time priority, ahead of the machine's ordinary threads (needs root)\n"
    "  --quick           --seconds 2 --idle-seconds 5 --runs 3\n";

std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown processor";
}

std::string machine() {
  utsname u{};
  ::uname(&u);
  return fmt::format("{}, {} cores, Linux {}", cpuModel(), ::sysconf(_SC_NPROCESSORS_ONLN), u.release);
}

std::vector<int> rateList(const std::string& text) {
  std::vector<int> rates;
  std::istringstream list(text);
  for (std::string rate; std::getline(list, rate, ',');) rates.push_back(std::max(1, std::stoi(rate)));
  return rates;
}

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = "/tmp/vrel-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vrel::bench;
  // The nodes here, in this process and in its peer process, keep their large blocks as the
  // node program does.
  vrel::reuseLargeBlocks();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "peer") return runPeer(std::span(args).subspan(1));

  Settings settings;
  settings.nodeProgram = VREL_NODE_PROGRAM;
  settings.desktops = {.hostProgram = VREL_DESKTOP_HOST_PROGRAM, .agentProgram = VREL_CLIPBOARD_AGENT_PROGRAM};
  if (std::filesystem::is_directory("/dev/shm")) settings.bulkFolder = "/dev/shm";
  std::set<std::string> only{"pointer", "startup", "pairing", "clipboard", "agents"};
  bool realtime = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    const bool hasValue = i + 1 < args.size();
    if (flag == "--seconds" && hasValue) {
      settings.pointerDuration = std::stoll(args[++i]) * kSecond;
    } else if (flag == "--rates" && hasValue) {
      settings.rates = rateList(args[++i]);
    } else if (flag == "--moves" && hasValue) {
      settings.movesFile = args[++i];
    } else if (flag == "--copies" && hasValue) {
      settings.clipboardRuns = std::max(1, std::stoi(args[++i]));
    } else if (flag == "--idle-seconds" && hasValue) {
      settings.idleDuration = std::stoll(args[++i]) * kSecond;
    } else if (flag == "--memory-seconds" && hasValue) {
      settings.memoryWait = std::chrono::seconds(std::max(0LL, std::stoll(args[++i])));
    } else if (flag == "--runs" && hasValue) {
      settings.startRuns = std::stoi(args[++i]);
      settings.pairRounds = std::min(settings.startRuns, 3);
    } else if (flag == "--bulk-mib" && hasValue) {
      settings.bulkMib = std::max(1LL, std::stoll(args[++i]));
    } else if (flag == "--small-files" && hasValue) {
      settings.smallFiles = std::max(1, std::stoi(args[++i]));
    } else if (flag == "--bulk-folder" && hasValue) {
      settings.bulkFolder = args[++i];
    } else if (flag == "--node" && hasValue) {
      settings.nodeProgram = args[++i];
    } else if (flag == "--windows-node" && hasValue) {
      settings.windowsBuild = args[++i];
    } else if (flag == "--windows-rates" && hasValue) {
      settings.windowsRates = rateList(args[++i]);
    } else if (flag == "--only" && hasValue) {
      only.clear();
      std::istringstream list(args[++i]);
      for (std::string name; std::getline(list, name, ',');) only.insert(name);
    } else if (flag == "--realtime") {
      realtime = true;
    } else if (flag == "--quick") {
      settings.pointerDuration = 2 * kSecond;
      settings.idleDuration = 5 * kSecond;
      settings.startRuns = 3;
      settings.clipboardRuns = 3;
    } else {
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
  }

  if (!settings.windowsBuild.empty()) {
    if (only.contains("pointer")) only.insert("windows");
    if (only.contains("agents")) only.insert("windows-clipboard");
  }
  if (settings.windowsRates.empty()) settings.windowsRates = settings.rates;
  TempFolder folder;
  if (folder.path.empty()) {
    std::fputs("vrel-bench-node: cannot make a temporary folder\n", stderr);
    return 1;
  }
  settings.folder = folder.path;
  // This process is computer A; the peer processes set their own.
  ::setenv("XDG_CONFIG_HOME", (folder.path + "/roaming-a").c_str(), 1);
  ::setenv("VREL_WIN_MACHINE_ID", "vrel-bench-a", 1);

  std::printf("vrel-bench-node on %s\n", machine().c_str());
  if (const auto hand = reserveHandProcessor()) {
    std::printf("the hand that moves the mouse plays on processor %d, which the nodes do not use\n", *hand);
  }
  if (realtime) {
    if (auto ahead = runAheadOfTheMachine(); !ahead) {
      std::fprintf(stderr, "vrel-bench-node: %s\n", ahead.error().text().c_str());
      return 1;
    }
    std::printf("the nodes, their desktops and the bare streams' receiver run at real-time priority; the hand does not\n");
  }
  std::printf("\n");
  Table table;
  struct Scenario {
    std::string name;
    vrel::Result<void> (*run)(const Settings&, Table&);
  };
  const Scenario scenarios[] = {
      {"pointer", benchPointerAndIdle}, {"startup", benchStartup}, {"pairing", benchPairing},
      {"clipboard", benchClipboard}, {"agents", benchClipboardWithAgents},
      {"bulk", benchClipboardBulk}, {"windows", benchPointerWithWindowsNode},
      {"windows-clipboard", benchClipboardWithWindowsNode}};
  int status = 0;
  for (const Scenario& s : scenarios) {
    if (!only.contains(s.name)) continue;
    std::fprintf(stderr, "vrel-bench-node: %s...\n", s.name.c_str());
    if (auto done = s.run(settings, table); !done) {
      std::fprintf(stderr, "vrel-bench-node: %s failed: %s\n", s.name.c_str(), done.error().text().c_str());
      status = 1;
    }
  }
  table.print();
  return status;
}
