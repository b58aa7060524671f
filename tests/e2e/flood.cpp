#include "flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "discovery/advertisement.h"
#include "discovery/test_support.h"

namespace vrel::e2e {

namespace {

// B's end of the link, and the stranger's addresses: 10.79.1.1 and up.
constexpr const char* kBAddress = "10.79.0.1";
constexpr auto kRound = std::chrono::milliseconds(200);  // 5 adverts a second from each address

std::string strangerAddress(int i) { return "10.79." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

sockaddr_in socketAddress(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

int boundSocket(int type, const std::string& ip) {
  int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local = socketAddress(ip, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<Stranger>> Stranger::create(const Host& b) {
  const std::string pid = std::to_string(::getpid());
  std::unique_ptr<Stranger> stranger(new Stranger("vrel-e2e-stranger-" + pid, "ves" + pid, "vbs" + pid));
  TRY(ip({"netns", "add", stranger->netns_}));
  TRY(stranger->setUp(b));  // the destructor removes what was made
  return stranger;
}

Result<void> Stranger::setUp(const Host& b) {
  TRY(ip({"link", "add", device_, "netns", netns_, "type", "veth", "peer", "name", peerDevice_, "netns", b.netns}));
  TRY(ip({"-n", b.netns, "addr", "add", std::string(kBAddress) + "/16", "dev", peerDevice_}));
  TRY(ip({"-n", b.netns, "link", "set", peerDevice_, "up"}));
  // Two hundred addresses in one run of the ip program.
  const std::string batch = "/tmp/" + netns_ + ".ip";
  {
    std::ofstream out(batch);
    for (int i = 0; i < kAddresses; ++i) out << "addr add " << strangerAddress(i) << "/16 dev " << device_ << "\n";
  }
  auto added = ip({"-n", netns_, "-batch", batch});
  ::unlink(batch.c_str());
  TRY(std::move(added));
  TRY(ip({"-n", netns_, "link", "set", device_, "up"}));
  TRY(ip({"-n", netns_, "link", "set", "lo", "up"}));
  return ok();
}

Stranger::~Stranger() {
  stop();
  (void)ip({"netns", "del", netns_});
}

void Stranger::start() {
  // Five hundred connections and two hundred sockets need more descriptors than the default.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  flood_ = std::jthread([this](std::stop_token stop) {
    (void)inNetns(netns_, [&] { run(stop); });
  });
}

void Stranger::stop() {
  if (!flood_.joinable()) return;
  flood_.request_stop();
  flood_.join();
}

void Stranger::run(std::stop_token stop) {
  std::vector<int> senders;
  std::vector<std::string> adverts;
  for (int i = 0; i < kAddresses; ++i) {
    senders.push_back(boundSocket(SOCK_DGRAM, strangerAddress(i)));
    adverts.push_back(discovery::testing::FakeNode("stranger-" + std::to_string(i)).datagram("Inconnu " + std::to_string(i)));
  }
  const sockaddr_in advertsTo = socketAddress(kBAddress, discovery::DefaultPort);
  const sockaddr_in connectTo = socketAddress(kBAddress, discovery::DefaultControlPort);
  std::vector<int> connections;
  int next = 0;

  while (!stop.stop_requested()) {
    const auto round = std::chrono::steady_clock::now();
    for (int i = 0; i < kAddresses; ++i) {
      if (senders[i] < 0) continue;
      if (::sendto(senders[i], adverts[i].data(), adverts[i].size(), 0, reinterpret_cast<const sockaddr*>(&advertsTo),
                   sizeof advertsTo) > 0) {
        ++adverts_;
      }
    }
    // Connections B closed are gone; the others stay silent.
    std::vector<pollfd> polled;
    for (int fd : connections) polled.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    (void)::poll(polled.data(), polled.size(), 0);
    connections.clear();
    for (const pollfd& p : polled) {
      if (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        ::close(p.fd);
      } else {
        connections.push_back(p.fd);
      }
    }
    while (connections.size() < static_cast<size_t>(kConnections)) {
      int fd = boundSocket(SOCK_STREAM, strangerAddress(next++ % kConnectingAddresses));
      if (fd < 0) break;
      (void)::connect(fd, reinterpret_cast<const sockaddr*>(&connectTo), sizeof connectTo);
      connections.push_back(fd);
    }
    open_ = static_cast<int>(connections.size());
    std::this_thread::sleep_until(round + kRound);
  }
  for (int fd : connections) ::close(fd);
  for (int fd : senders) {
    if (fd >= 0) ::close(fd);
  }
  open_ = 0;
}

}  // namespace vrel::e2e
