#include "two_hosts.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "base/fd.h"
#include "base/process.h"

namespace vrel::e2e {

std::string ipProgram() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

Result<void> ip(const std::vector<std::string>& args) {
  auto process = TRY(Process::start({.program = ipProgram(), .args = args, .errors = Stdio::kPipe}));
  std::string errors;
  char buf[512];
  while (auto n = process.errors()->read(buf)) {
    if (*n == 0) break;
    errors.append(buf, *n);
  }
  ExitStatus status = TRY(process.wait());
  if (!status.success()) {
    std::string command = "ip";
    for (const std::string& a : args) command += " " + a;
    return Error(command + ": " + status.text() + ": " + errors);
  }
  return ok();
}

Result<std::unique_ptr<TwoHosts>> TwoHosts::create() {
  if (ipProgram().empty()) return Error("the ip program is not installed");
  if (::geteuid() != 0) return Error("network namespaces need root");
  const std::string pid = std::to_string(::getpid());
  std::unique_ptr<TwoHosts> hosts(new TwoHosts(
      Host{"vrel-e2e-a-" + pid, "vea" + pid, "10.78.0.1", "198.51.100.1"},
      Host{"vrel-e2e-b-" + pid, "veb" + pid, "10.78.0.2", "198.51.100.2"}));
  TRY(ip({"netns", "add", hosts->a_.netns}));
  if (auto made = ip({"netns", "add", hosts->b_.netns}); !made) {
    (void)ip({"netns", "del", hosts->a_.netns});
    return made.error();
  }
  TRY(hosts->setUp());  // the destructor removes what was made
  return hosts;
}

Result<void> TwoHosts::setUp() {
  TRY(ip({"link", "add", a_.device, "netns", a_.netns, "type", "veth", "peer", "name", b_.device, "netns", b_.netns}));
  for (const auto& [self, other] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
    TRY(ip({"-n", self->netns, "addr", "add", self->privateAddress + "/24", "dev", self->device}));
    TRY(ip({"-n", self->netns, "addr", "add", self->publicAddress + "/32", "dev", self->device}));
    TRY(ip({"-n", self->netns, "link", "set", self->device, "up"}));
    TRY(ip({"-n", self->netns, "link", "set", "lo", "up"}));
    TRY(ip({"-n", self->netns, "route", "add", other->publicAddress + "/32", "dev", self->device}));
  }
  return ok();
}

TwoHosts::~TwoHosts() {
  (void)ip({"netns", "del", a_.netns});
  (void)ip({"netns", "del", b_.netns});
}

Result<void> inNetns(const std::string& netns, const std::function<void()>& fn) {
  Result<void> entered = ok();
  std::thread([&] {
    UniqueFd fd(::open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      entered = Error::fromErrno("open namespace " + netns, errno);
      return;
    }
    // Network namespaces are per thread: only this thread moves.
    if (::setns(fd.get(), CLONE_NEWNET) != 0) {
      entered = Error::fromErrno("enter namespace " + netns, errno);
      return;
    }
    fn();
  }).join();
  return entered;
}

}  // namespace vrel::e2e
