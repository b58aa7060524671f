// The benchmark's scenarios; each adds its rows to the table.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "bench_clipboard.h"
#include "measure.h"
#include "node.h"
#include "peer.h"

namespace vrel::bench {

// Each computer as a user has it: a desktop host that the node joins, and the real clipboard
// agent, which the node starts, on the same desktop.
struct Desktops {
  std::string hostProgram;
  std::string agentProgram;
};

struct Settings {
  std::string folder;  // a private folder for the run's data folders
  std::string nodeProgram;
  std::vector<int> rates{1000, 8000};  // pointer moves per second
  Nanos pointerDuration = 10 * kSecond;
  std::string movesFile;  // where each move's times go, when set
  Nanos idleDuration = 60 * kSecond;
  int startRuns = 5;
  int clipboardRuns = 10;  // of the 4 MiB text; five times as many of the 1 KiB one
  // How long after large texts the agents' scenario reads the memory again.
  std::chrono::seconds memoryWait{60};
  // A node admits three pairing connections a minute from one host.
  int pairRounds = 3;
  // Copied files: the large file, the number of small ones, and where both computers keep them
  // (in memory where it can, so that the figure is the transfer's and not the disk's).
  int64_t bulkMib = 2048;
  int smallFiles = 10'000;
  std::string bulkFolder = "/tmp";
  // The programs of a computer as a user has it, for the clipboard with the real agents.
  Desktops desktops;
  // The Windows build's folder (build/windows), whose node is B of the pointer path under Wine,
  // and the rates of that path.
  std::string windowsBuild;
  std::vector<int> windowsRates;
};

// Two computers: A, the engine of this process on 127.0.0.1, and B, a peer process on
// 127.0.0.2; each found the other through discovery.
struct TwoComputers {
  // With Desktops: each computer's desktop host (its folder), ended after its programs.
  std::optional<Process> hostA, hostB;
  std::string hostFolderA, hostFolderB;
  std::unique_ptr<PeerProcess> b;
  std::unique_ptr<BenchNode> a;
  std::shared_ptr<BenchClipboard> clipboardA = std::make_shared<BenchClipboard>();
  std::string idB;
  std::string fingerprintB;  // raw bytes
  std::string echoAddress;   // B's bare TLS echo server

  // `paired`: each already holds the other's pair, as after a pairing. Without `desktops`, A's
  // clipboard is clipboardA and B's the peer's own in-process one.
  static Result<TwoComputers> make(const std::string& folder, bool paired, const Desktops* desktops = nullptr);
};

// Clipboard texts as the benchmark copies them: 1 KiB, and 4 MiB, the largest a clipboard update
// carries; copies spaced so that they keep within the connections a computer admits from one
// address in a second.
inline constexpr size_t kSmallClipboardText = 1024;
inline constexpr size_t kLargeClipboardText = 4u << 20;
inline constexpr Nanos kClipboardCopySpacing = 150 * kMilli;
// A text of `bytes` bytes that no earlier copy `n` had.
std::string copiedText(size_t bytes, int n);

// From each copy on A's desktop to its text readable on B's clipboard: of the small texts
// (five times the runs) and of the large ones.
struct TextCopyTimes {
  std::vector<Nanos> small, large;
};
// The Linux pair with the real agents, as the clipboard scenario with the agents copies.
Result<TextCopyTimes> linuxPairTextCopies(const Settings& settings);

// Pointer path and idle cost; they share one pair of computers.
Result<void> benchPointerAndIdle(const Settings& settings, Table& table);
// Clipboard text from A to B, and the pointer while it travels.
Result<void> benchClipboard(const Settings& settings, Table& table);
// Clipboard text from A to B with the real agents on desktop hosts.
Result<void> benchClipboardWithAgents(const Settings& settings, Table& table);
// Copied files from A's clipboard to B's receive folder, and the pointer while they travel.
Result<void> benchClipboardBulk(const Settings& settings, Table& table);
// The pointer path with the Windows node under Wine as B, on an X display.
Result<void> benchPointerWithWindowsNode(const Settings& settings, Table& table);
// Clipboard text with the real agents and the Windows node and agent under Wine as B, beside
// the Linux pair's of the same run.
Result<void> benchClipboardWithWindowsNode(const Settings& settings, Table& table);
Result<void> benchStartup(const Settings& settings, Table& table);
Result<void> benchPairing(const Settings& settings, Table& table);

}  // namespace vrel::bench
