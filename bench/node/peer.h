// The other computer of the benchmark, in a process of its own (this program started again
// with "peer"), so that the CPU each side spends is measured apart and the two engines share
// nothing but the loopback network. The main process sends it one command line at a time and
// reads one answer line for each; an answer starting with "error " is a failure.
//
// Commands: "pair <id> <name> <fingerprint hex> <secret base64>" stores a pair; "run" starts the
// engine; "find <id>" waits until discovery found that node; "record <count>" starts keeping
// the pointer positions injected on its desktop (at most that many), "records" hands them over
// ("<time> <x> <y> ..."); "pasted <n>" waits for the n-th text its engine wrote to its
// clipboard (the time it was written), "files <n>" for the n-th list of received files;
// "cursor" gives the cursor position; "echoes" hands over the one-way times its bare TLS echo
// server measured; "accept" answers the next pairing prompt with yes, and "paired" waits for
// the pair (the time it came); "unpair <id>"; "usage" gives the process's cost, "peak" its
// most resident memory so far; "quit".
// Started as "idle" instead, it is a bare process of the same program: it answers "usage" and
// "quit" only.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/lines.h"
#include "base/process.h"
#include "base/result.h"
#include "measure.h"

namespace vrel::bench {

struct PeerOptions {
  std::string folder;
  std::string host = "127.0.0.2";
  std::string peerHost = "127.0.0.1";
  int discoveryPort = 0;
  // Set: the node joins this desktop host's computer and runs the real clipboard agent there.
  std::string desktopHost{};
  std::string agentProgram{};
};

class PeerProcess {
 public:
  static Result<std::unique_ptr<PeerProcess>> startNode(const PeerOptions& options);
  static Result<std::unique_ptr<PeerProcess>> startIdle();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  // Asks it to quit, and kills it when it does not.
  ~PeerProcess();

  // Its first line: "<device id> <fingerprint hex> <echo port>" for a node, "idle" else.
  const std::string& hello() const { return hello_; }
  Result<std::string> ask(const std::string& line);
  Result<Usage> usage();
  pid_t pid() const { return process_.pid(); }

 private:
  static Result<std::unique_ptr<PeerProcess>> start(std::vector<std::string> args,
                                                     std::vector<std::pair<std::string, std::string>> env);
  PeerProcess(Process process) : process_(std::move(process)), lines_(*process_.output(), 256 << 20) {}

  Process process_;
  LineReader lines_;
  std::string hello_;
};

// The peer's side: runs until "quit" or the end of its input. `args` follow "peer".
int runPeer(std::span<const std::string> args);

}  // namespace vrel::bench
