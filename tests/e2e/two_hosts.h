// Two computers on one machine for the process-level scenarios: network namespaces joined by
// a veth pair, each end with a private address on a shared subnet and a public address
// reachable through a host route only (so that it is no broadcast target).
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

class TwoHosts {
 public:
  // Makes both namespaces; fails with the reason when this machine does not allow it.
  static Result<std::unique_ptr<TwoHosts>> create();
  TwoHosts(const TwoHosts&) = delete;
  TwoHosts& operator=(const TwoHosts&) = delete;
  // Deleting a namespace removes its end of the veth pair, and so the pair.
  ~TwoHosts();

  const Host& a() const { return a_; }
  const Host& b() const { return b_; }

 private:
  TwoHosts(Host a, Host b) : a_(std::move(a)), b_(std::move(b)) {}
  Result<void> setUp();

  Host a_;
  Host b_;
};

// Runs `fn` on a thread of its own that has entered `netns` (sockets it opens live there).
Result<void> inNetns(const std::string& netns, const std::function<void()>& fn);

}  // namespace vrel::e2e
