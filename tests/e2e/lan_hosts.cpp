#include "lan_hosts.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "base/fd.h"
#include "base/process.h"

namespace vrel::e2e {

namespace {
constexpr const char* kBridge = "lan";  // in the bridge's own namespace
}  // namespace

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

Result<std::unique_ptr<LanHosts>> LanHosts::create(size_t count) {
  if (ipProgram().empty()) return Error("the ip program is not installed");
  if (::geteuid() != 0) return Error("network namespaces need root");
  if (count > kMaxHosts) return Error("at most " + std::to_string(kMaxHosts) + " hosts");
  const std::string pid = std::to_string(::getpid());
  std::vector<Host> hosts;
  for (size_t i = 0; i < count; ++i) {
    const std::string letter(1, static_cast<char>('a' + i));
    const std::string number = std::to_string(i + 1);
    hosts.push_back(Host{"vrel-e2e-" + letter + "-" + pid, "ve" + letter + pid, "10.78.0." + number,
                         "198.51.100." + number});
  }
  std::unique_ptr<LanHosts> lan(new LanHosts("vrel-e2e-lan-" + pid, std::move(hosts)));
  TRY(lan->setUp());  // the destructor removes what was made
  return lan;
}

Result<void> LanHosts::setUp() {
  TRY(ip({"netns", "add", lan_}));
  TRY(ip({"-n", lan_, "link", "add", "name", kBridge, "type", "bridge"}));
  TRY(ip({"-n", lan_, "link", "set", kBridge, "up"}));
  for (const Host& host : hosts_) TRY(link(host, "p" + host.device));
  for (const Host& self : hosts_) {
    for (const Host& other : hosts_) {
      if (&other == &self) continue;
      TRY(ip({"-n", self.netns, "route", "add", other.publicAddress + "/32", "dev", self.device}));
    }
  }
  return ok();
}

Result<void> LanHosts::link(const Host& host, const std::string& port) {
  TRY(ip({"netns", "add", host.netns}));
  TRY(ip({"link", "add", host.device, "netns", host.netns, "type", "veth", "peer", "name", port, "netns", lan_}));
  TRY(ip({"-n", lan_, "link", "set", port, "master", kBridge, "up"}));
  TRY(ip({"-n", host.netns, "addr", "add", host.privateAddress + "/24", "dev", host.device}));
  TRY(ip({"-n", host.netns, "addr", "add", host.publicAddress + "/32", "dev", host.device}));
  TRY(ip({"-n", host.netns, "link", "set", host.device, "up"}));
  TRY(ip({"-n", host.netns, "link", "set", "lo", "up"}));
  return ok();
}

LanHosts::~LanHosts() {
  // A namespace that was never made is no matter here.
  for (const Host& host : hosts_) (void)ip({"netns", "del", host.netns});
  (void)ip({"netns", "del", lan_});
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
