// The Windows build's peer program run under Wine inside one host's network namespace, with a
// Wine prefix of its own: Wine's server makes the sockets of the programs it runs, so it has
// to start in that namespace too, and no other Wine program may share it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "base/testing_line_collector.h"

namespace vrel::interop {

// The Wine loader's path, or "" when Wine is not installed.
std::string wineProgram();

class WinePeer {
 public:
  // Runs `exe` with its data folder `dataFolder`, `name` and `steps`, in `netns`, on the Wine
  // prefix `prefix` (made at the first run, which takes a while). Ends a Wine server left on
  // that prefix by an earlier run first.
  static Result<std::unique_ptr<WinePeer>> start(const std::string& exe, const std::string& netns,
                                                 const std::string& prefix, const std::string& dataFolder,
                                                 const std::string& name, const std::vector<std::string>& steps);
  WinePeer(const WinePeer&) = delete;
  WinePeer& operator=(const WinePeer&) = delete;
  // Waits for the peer to end after its steps (kills it when it does not), then ends the
  // prefix's Wine server and every program of it, so that nothing keeps the namespace alive.
  ~WinePeer();

  // The first line from index `from` on that starts with `prefix` followed by a blank, without
  // that prefix and blank; its index goes to `at`. Nullopt after `limit` or at the end of the
  // output.
  std::optional<std::string> waitLine(const std::string& prefix, size_t from = 0,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                                      size_t* at = nullptr);
  size_t lineCount();
  // Every line so far, for a failure's message.
  std::string transcript();

 private:
  WinePeer(std::string prefix, Process process);

  const std::string prefix_;
  Process process_;
  LineCollector output_;  // after the process: it stops reading first
};

}  // namespace vrel::interop
