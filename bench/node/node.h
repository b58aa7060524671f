// One simulated computer of the benchmark: an engine on a simulated desktop of its own, with
// its data folder, listening on a loopback address and finding its peer by discovery sent to
// the peer's loopback address. Each process of the benchmark runs one at a time, so the CPU a
// process spends is one computer's.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "clipboardadapter/worker.h"
#include "engine/engine.h"
#include "win/desktop.h"

namespace vrel::bench {

struct NodeOptions {
  std::string folder;    // holds the data folder; made when missing
  std::string name;      // the device name
  // The loopback address it listens and hears discovery on, its announcements going to
  // `peerHost` on `discoveryPort`. Blank: it is a host of a network of its own (the thread's
  // namespace), on the node program's ports and broadcast discovery, as a computer runs it.
  std::string host;
  std::string peerHost;
  int discoveryPort = 0;
  std::shared_ptr<clipboardadapter::NativeWorker> clipboard;  // none: no clipboard
  // As a user has them: the desktop host of the computer (its folder), whose desktop the node
  // joins, and the clipboard agent program the node starts on it. Unset: an in-process desktop.
  std::string desktopHost{};
  std::string agentProgram{};
};

using EventMatch = std::function<bool(const engine::Event&)>;

std::string textOf(const engine::Event& e, std::string_view key);
EventMatch named(std::string name);
EventMatch sessionIs(std::string role, std::string state);
EventMatch peerFound(std::string id);

class BenchNode {
 public:
  // The roaming folder (where the vault key lives) is the process's: the caller sets it.
  static Result<std::unique_ptr<BenchNode>> create(const NodeOptions& options);
  BenchNode(const BenchNode&) = delete;
  BenchNode& operator=(const BenchNode&) = delete;
  // Stops the engine and waits for it.
  ~BenchNode();

  engine::Engine& engine() { return *engine_; }
  win::Desktop& desktop() { return *desktop_; }
  const std::string& id() const { return engine_->identity().ID; }

  // Runs the engine on a thread of its own and waits for "engine_ready".
  Result<void> run();
  Result<void> command(engine::Command command);

  // The index of the first event from `from` on that `match` accepts, waiting up to `limit`.
  std::optional<size_t> waitFor(const EventMatch& match, Duration limit = 20s, size_t from = 0);
  engine::Event event(size_t index);
  // The time (monotonic nanoseconds) the event came.
  int64_t arrival(size_t index);
  size_t eventCount();

 private:
  BenchNode() = default;

  std::shared_ptr<win::Desktop> desktop_;
  std::unique_ptr<engine::Engine> engine_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<engine::Event> events_;
  std::vector<int64_t> arrivals_;
  std::optional<CancelSource> stop_;
  std::thread runner_;
};

// A TCP port nobody listens on right now at `host`.
Result<int> freePort(const std::string& host);

}  // namespace vrel::bench
