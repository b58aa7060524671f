// Two hosts for real: two network namespaces joined by a veth pair, one discovery node in
// each, with the default ports and the broadcast targets of their own interfaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/channel.h"
#include "base/lines.h"
#include "base/process.h"
#include "discovery/test_support.h"
#include "net/net_testing.h"

namespace vrel::discovery {
namespace {

using testing::FakeNode;

// The system's ip program, or "" when there is none.
std::string ipProgram() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs the ip program to its end; its error output on failure.
Result<void> ip(const std::vector<std::string>& args) {
  auto process = TRY(Process::start({.program = ipProgram(), .args = args, .errors = Stdio::kPipe}));
  std::string errors;
  char buf[512];
  while (auto n = process.errors()->read(buf)) errors.append(buf, *n);
  ExitStatus status = TRY(process.wait());
  if (!status.success()) return Error("ip " + args[0] + " " + args[1] + ": " + status.text() + ": " + errors);
  return ok();
}

// A discovery_peer inside a namespace, its output lines read as they come.
class PeerProcess {
 public:
  PeerProcess(const std::string& netns, std::vector<std::string> flags) : lines_(64) {
    std::vector<std::string> args = {"netns", "exec", netns, VREL_DISCOVERY_PEER};
    args.insert(args.end(), flags.begin(), flags.end());
    process_.emplace(Process::start({.program = ipProgram(),
                                     .args = args,
                                     .input = Stdio::kPipe,
                                     .output = Stdio::kPipe,
                                     .errors = Stdio::kInherit})
                         .value());
    reader_ = std::thread([this] {
      LineReader reader(*process_->output(), 4096);
      while (auto line = reader.next()) {
        if (!lines_.send(Context::background(), *line)) break;
      }
      lines_.close();
    });
  }
  ~PeerProcess() {
    stop();
    reader_.join();
  }

  // The next line that starts with `prefix` within `wait`; the lines before it are skipped.
  std::optional<std::string> expect(const std::string& prefix, Duration wait = 5s) {
    CancelSource bounded(Context::background(), Deadline::after(systemClock(), wait));
    for (;;) {
      auto line = lines_.receive(bounded.context());
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return *line;
    }
  }

  // Ends the node through the end of its input; its exit status.
  ExitStatus stop() {
    if (!stopped_) {
      process_->input()->close();
      status_ = process_->wait(Deadline::after(systemClock(), 5s)).value_or(ExitStatus{});
      if (status_.code == -1 && status_.signal == 0) (void)process_->kill();
      stopped_ = true;
    }
    return status_;
  }

 private:
  std::optional<Process> process_;
  Channel<std::string> lines_;
  std::thread reader_;
  bool stopped_ = false;
  ExitStatus status_;
};

class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool mustRun = std::getenv("CI") != nullptr;
    std::string why;
    if (ipProgram().empty()) {
      why = "the ip program is not installed";
    } else if (::geteuid() != 0) {
      why = "network namespaces need root";
    } else if (auto made = ip({"netns", "add", nsA}); !made) {
      why = made.error().text();
    }
    if (!why.empty()) {
      if (mustRun) FAIL() << "two-host discovery tests must run under CI: " << why;
      GTEST_SKIP() << "two-host discovery tests skipped: ip netns is not allowed here (" << why << ")";
    }
    created = true;
    ASSERT_TRUE(ip({"netns", "add", nsB}).has_value());
    ASSERT_TRUE(ip({"link", "add", vethA, "netns", nsA, "type", "veth", "peer", "name", vethB, "netns", nsB}).has_value());
    for (const auto& [ns, dev, cidr] : {std::tuple{nsA, vethA, "10.77.0.1/24"}, std::tuple{nsB, vethB, "10.77.0.2/24"}}) {
      ASSERT_TRUE(ip({"-n", ns, "addr", "add", cidr, "dev", dev}).has_value());
      ASSERT_TRUE(ip({"-n", ns, "link", "set", dev, "up"}).has_value());
      ASSERT_TRUE(ip({"-n", ns, "link", "set", "lo", "up"}).has_value());
    }
  }

  // Deleting a namespace removes its end of the veth pair, and so the pair.
  void TearDown() override {
    if (!created) return;
    (void)ip({"netns", "del", nsA});
    (void)ip({"netns", "del", nsB});
  }

  const std::string pid = std::to_string(::getpid());
  const std::string nsA = "vrel-disc-a-" + pid, nsB = "vrel-disc-b-" + pid;
  const std::string vethA = "vda" + pid, vethB = "vdb" + pid;
  bool created = false;
  const FakeNode alpha{"alpha"}, beta{"beta"}, gamma{"gamma"};
};

TEST_F(TwoHosts, FindEachOtherByBroadcastAndExpire) {
  net::testing::TestBound bound(60s);
  PeerProcess a(nsA, {"--seed", "alpha", "--expiry-ms", "1500"});
  // Loopback is up in the namespace, yet only the veth subnet is a target.
  EXPECT_EQ(a.expect("targets"), "targets 10.77.0.255");
  PeerProcess b(nsB, {"--seed", "beta"});
  EXPECT_EQ(b.expect("targets"), "targets 10.77.0.255");

  EXPECT_EQ(a.expect("found"), "found " + beta.deviceID + " 10.77.0.2:39482 beta");
  EXPECT_EQ(b.expect("found"), "found " + alpha.deviceID + " 10.77.0.1:39482 alpha");

  EXPECT_EQ(b.stop().code, 0);
  EXPECT_EQ(b.expect("end"), "end context canceled");
  EXPECT_EQ(a.expect("lost", 5s), "lost " + beta.deviceID + " 10.77.0.2:39482 beta");
  EXPECT_EQ(a.stop().code, 0);
}

TEST_F(TwoHosts, RepliesOnlyToPairedSenders) {
  net::testing::TestBound bound(60s);
  // A minute between broadcasts: after their first one, nodes learn of others only by replies.
  PeerProcess a(nsA, {"--seed", "alpha", "--paired", "beta", "--interval-ms", "60000"});
  ASSERT_TRUE(a.expect("targets").has_value());
  std::this_thread::sleep_for(300ms);  // a's first broadcast reaches nobody

  {
    PeerProcess b(nsB, {"--seed", "beta", "--interval-ms", "60000"});
    EXPECT_EQ(a.expect("found"), "found " + beta.deviceID + " 10.77.0.2:39482 beta");
    // Paired with beta, a answers beta's announcement at once.
    EXPECT_EQ(b.expect("found", 3s), "found " + alpha.deviceID + " 10.77.0.1:39482 alpha");
  }

  std::this_thread::sleep_for(1100ms);  // past a's one reply a second to that address
  PeerProcess c(nsB, {"--seed", "gamma", "--interval-ms", "60000"});
  EXPECT_EQ(a.expect("found"), "found " + gamma.deviceID + " 10.77.0.2:39482 gamma");
  // gamma is not paired: no answer, so it does not learn of a.
  EXPECT_FALSE(c.expect("found", 1500ms).has_value());
}

}  // namespace
}  // namespace vrel::discovery
