// The node program run as the user interface runs it, inside one host's namespace: command
// lines written to its input, event lines read from its output as they come, and its
// computer's simulated desktop, a desktop host started before it, driven through that host's
// control endpoint.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "desktop_control.h"

namespace vrel::e2e {

inline constexpr std::chrono::seconds kPatience{20};

// The text under `key` of an object, or "".
std::string textOf(const json::Value& v, std::string_view key);

// Polls `condition` every 20 ms until it holds or `limit` passes; whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

class NodeProcess {
 public:
  // Runs `program` in `netns` with its own data folder (`dataFolder` under `folder`), roaming
  // folder and desktop host under `folder`, and its own machine identifier, so that each node
  // is a computer of its own. `flags` follow the node's own.
  NodeProcess(const std::string& program, const std::string& netns, const std::string& folder,
              const std::string& name, const std::vector<std::string>& flags = {},
              const std::string& dataFolder = "data");
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;
  ~NodeProcess();

  // Writes one command line.
  Result<void> send(const std::string& line);

  // The first event from index `from` on that is named `name` and that `match` accepts; its
  // index goes to `at`. Nullopt after `limit` or at the end of the output.
  std::optional<json::Value> waitEvent(std::string_view name, size_t from = 0,
                                       const std::function<bool(const json::Value&)>& match = nullptr,
                                       std::chrono::milliseconds limit = kPatience, size_t* at = nullptr);
  size_t eventCount();
  // The message of the node's last "fatal" event, or "": why a node that ended did not run.
  std::string lastFatal();
  // The node's process id ("ip netns exec" becomes the node).
  pid_t pid() const { return process_.pid(); }

  // A new connection to the node's computer's simulated desktop (within `limit`).
  Result<DesktopControl> desktop(std::chrono::milliseconds limit = kPatience);

  // Closes the node's input, its signal to stop; the exit code, or nullopt when it kept running.
  std::optional<int> stop();

  // Kills the node, as a crash would, and starts it again on the same computer: same data,
  // same desktop, same flags. Its events follow those of the killed node.
  void restart();

 private:
  // Reads the running node's events until its output ends.
  void readEvents();

  const std::string program_, netns_, folder_, name_, dataFolder_;
  const std::vector<std::string> flags_;
  std::string controlSocket_;
  Process desktopHost_;  // ends after the node
  Process process_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json::Value> events_;
  bool ended_ = false;
  std::jthread reader_;
};

}  // namespace vrel::e2e
