// A discovery node for the two-host tests, run inside a network namespace with the default
// ports and this host's real broadcast targets. It writes one line per fact:
//   targets <address>...
//   <found|updated|lost> <device id> <address> <name>
//   end <"ok" or Run's error>
// and stops when its standard input ends.
//
// discovery_peer --seed <text> [--paired <seed>]... [--interval-ms <n>] [--expiry-ms <n>]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "discovery/manager.h"
#include "discovery/targets.h"
#include "discovery/test_support.h"

using namespace vrel;
using namespace vrel::discovery;

namespace {

std::mutex outputMu;

void say(const std::string& line) {
  std::lock_guard lock(outputMu);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: discovery_peer --seed <text> [--paired <seed>]... [--interval-ms <n>] [--expiry-ms <n>]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string seed;
  std::set<std::string> paired;
  Config config;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--seed") {
      seed = value;
    } else if (flag == "--paired") {
      paired.insert(testing::FakeNode(value).deviceID);
    } else if (flag == "--interval-ms") {
      config.Interval = std::chrono::milliseconds(std::stoi(value));
    } else if (flag == "--expiry-ms") {
      config.Expiry = std::chrono::milliseconds(std::stoi(value));
    } else {
      return usage();
    }
  }
  if (seed.empty() || argc % 2 != 1) return usage();

  const testing::FakeNode self(seed);
  config.DeviceID = self.deviceID;
  config.Name = seed;
  config.Platform = "linux";
  config.Fingerprint = self.fingerprint;
  config.ScreenWidth = 1920;
  config.ScreenHeight = 1080;
  config.OnEvent = [](const Event& e) {
    say(std::string(kindText(e.Kind)) + " " + e.Peer.DeviceID + " " + e.Peer.Address + " " + e.Peer.Name);
  };
  config.IsPaired = [paired](std::string_view id, std::string_view) { return paired.contains(std::string(id)); };
  auto manager = New(std::move(config));
  if (!manager) {
    say("end " + manager.error().text());
    return 1;
  }

  std::string targets = "targets";
  for (const net::IPAddress& target : currentBroadcastTargets().value_or(std::vector<net::IPAddress>{})) {
    targets += " " + target.toString();
  }
  say(targets);

  CancelSource stop(Context::background());
  std::thread([&stop] {
    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    stop.cancel();
  }).detach();
  Result<void> result = (*manager)->Run(stop.context());
  say("end " + (result ? std::string("ok") : result.error().text()));
  std::_Exit(0);  // the input reader may still be waiting
}
