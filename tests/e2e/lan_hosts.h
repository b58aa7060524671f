// Computers on one machine for the process-level scenarios: one network namespace per host,
// all linked to a bridge in a namespace of its own, each host with a private address on a
// shared subnet and a public address reachable through host routes only (so that it is no
// broadcast target).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace vrel::e2e {

// The ip program's path, or "" when it is not installed.
std::string ipProgram();

// Runs the ip program with `args` to its end; its error output on failure.
Result<void> ip(const std::vector<std::string>& args);

struct Host {
  std::string netns;
  std::string device;
  std::string privateAddress;  // on 10.78.0.0/24
  std::string publicAddress;   // a documentation address, not local to any network
};

class LanHosts {
 public:
  static constexpr size_t kMaxHosts = 26;  // named by a letter each

  // Makes `count` hosts and their bridge; fails with the reason when this machine does not allow it.
  static Result<std::unique_ptr<LanHosts>> create(size_t count);
  LanHosts(const LanHosts&) = delete;
  LanHosts& operator=(const LanHosts&) = delete;
  // Deleting the namespaces removes the bridge and every link to it.
  ~LanHosts();

  const Host& operator[](size_t i) const { return hosts_.at(i); }

 private:
  LanHosts(std::string lan, std::vector<Host> hosts) : lan_(std::move(lan)), hosts_(std::move(hosts)) {}
  Result<void> setUp();
  Result<void> link(const Host& host, const std::string& port);

  std::string lan_;  // the bridge's namespace
  std::vector<Host> hosts_;
};

// Runs `fn` on a thread of its own that has entered `netns` (sockets it opens live there).
Result<void> inNetns(const std::string& netns, const std::function<void()>& fn);

}  // namespace vrel::e2e
