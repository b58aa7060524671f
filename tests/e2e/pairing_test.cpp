// Two nodes, each on a host of its own, pair through their command lines as two users would:
// "pair" on one, the same code shown on both, a decision on each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/tcp.h"
#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

using TwoNodes = LanNodes;

constexpr std::string_view kRejectedByPeer = "Appairage non terminé : pairing rejected: refusé sur l’appareil distant";

TEST_F(TwoNodes, BothAcceptAndBothShowThePair) {
  const std::string request = pairFromA(*b_);
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(b_->send(decision(request, true)));
  ASSERT_TRUE(a_->send(decision(request, true)));

  for (auto [node, peer, name] : {std::tuple{&*a_, idB_, "Poste B"}, std::tuple{&*b_, idA_, "Poste A"}}) {
    SCOPED_TRACE(name);
    size_t at = 0;
    auto paired = node->waitEvent("paired", 0, nullptr, kPatience, &at);
    ASSERT_TRUE(paired);
    EXPECT_EQ(textOf(*paired, "peer_id"), peer);
    EXPECT_EQ(textOf(*paired, "name"), name);
    // A snapshot another thread built just before the pair was stored may still come out after
    // "paired"; the one the pairing sends follows it.
    const auto listsThePair = [peer](const json::Value& snapshot) {
      for (const json::Value& p : *snapshot.find("peers")->asArray()) {
        if (textOf(p, "id") == peer && flagOf(p, "paired") == true) return true;
      }
      return false;
    };
    EXPECT_TRUE(node->waitEvent("snapshot", at + 1, listsThePair));
  }
}

TEST_F(TwoNodes, ARefusalOnEitherSideEndsBoth) {
  struct Case {
    std::string name;
    bool aAccepts;
    bool bAccepts;
    std::string aError;
    std::string bWarning;
  };
  const Case cases[] = {
      {"B refuses", true, false, std::string(kRejectedByPeer),
       "Appairage entrant non terminé : pairing rejected locally"},
      {"A refuses", false, true, "Appairage non terminé : pairing cancelled locally",
       "Appairage entrant non terminé : pairing cancelled by client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t fromA = a_->eventCount();
    const size_t fromB = b_->eventCount();
    const std::string request = pairFromA(*b_);
    ASSERT_FALSE(request.empty());
    ASSERT_TRUE(b_->send(decision(request, c.bAccepts)));
    ASSERT_TRUE(a_->send(decision(request, c.aAccepts)));
    EXPECT_TRUE(a_->waitEvent("error", fromA, message(c.aError)));
    EXPECT_TRUE(b_->waitEvent("log", fromB, message(c.bWarning)));
  }
  EXPECT_FALSE(a_->waitEvent("paired", 0, nullptr, std::chrono::milliseconds(0)));
  EXPECT_FALSE(b_->waitEvent("paired", 0, nullptr, std::chrono::milliseconds(0)));
}

TEST_F(TwoNodes, DecisionsAfterAMinuteFindThePairingExpired) {
  const std::string request = pairFromA(*b_);
  ASSERT_FALSE(request.empty());
  EXPECT_TRUE(a_->waitEvent("error", 0, message("Appairage non terminé : pairing cancelled locally"),
                            std::chrono::seconds(75)));
  // B's question ends with its connection's minute, or a moment before when A, giving up,
  // closes the connection first.
  EXPECT_TRUE(b_->waitEvent("log", 0, [](const json::Value& e) {
    const json::Value* text = e.find("message");
    return text != nullptr && text->asString() != nullptr &&
           text->asString()->starts_with("Appairage entrant non terminé : ");
  }));
  for (NodeProcess* node : {&*a_, &*b_}) {
    const size_t from = node->eventCount();
    ASSERT_TRUE(node->send(decision(request, true)));
    EXPECT_TRUE(node->waitEvent("error", from, message("pairing request expired")));
  }
}

// A connection from `from` to `to` on the control port; what it reads within `wait`.
enum class Seen { kClosed, kWaiting, kData, kNoConnection };
Seen connectFrom(const std::string& from, const std::string& to, Duration wait) {
  auto address = [](const std::string& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
  };
  const sockaddr_in local = address(from, 0);
  const sockaddr_in remote = address(to, 39482);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Seen::kNoConnection;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    ::close(fd);
    return Seen::kNoConnection;
  }
  auto conn = net::TcpConnection::adopt(fd);
  if (!conn) return Seen::kNoConnection;
  (*conn)->setReadDeadline(Deadline::after(systemClock(), wait));
  char byte;
  auto read = (*conn)->read(std::span<char>(&byte, 1));
  if (read) return Seen::kData;
  return read.error().is(kTimedOut) ? Seen::kWaiting : Seen::kClosed;
}

TEST_F(TwoNodes, APublicAddressIsClosedBeforeAnyTlsByte) {
  Seen fromPublic = Seen::kNoConnection;
  Seen fromPrivate = Seen::kNoConnection;
  ASSERT_TRUE(inNetns((*hosts_)[0].netns, [&] {
    fromPublic = connectFrom((*hosts_)[0].publicAddress, (*hosts_)[1].publicAddress, std::chrono::seconds(5));
    fromPrivate = connectFrom((*hosts_)[0].privateAddress, (*hosts_)[1].privateAddress, std::chrono::milliseconds(500));
  }));
  EXPECT_EQ(fromPublic, Seen::kClosed);
  EXPECT_EQ(fromPrivate, Seen::kWaiting);  // admitted: the node waits for the TLS client's hello
}

}  // namespace
}  // namespace vrel::e2e
