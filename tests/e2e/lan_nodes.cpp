#include "lan_nodes.h"

#include <cstdlib>
#include <regex>

namespace vrel::e2e {

namespace {
constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
}  // namespace

std::optional<bool> flagOf(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr ? found->asBool() : std::nullopt;
}

std::function<bool(const json::Value&)> message(std::string text) {
  return [text = std::move(text)](const json::Value& e) { return textOf(e, "message") == text; };
}

std::function<bool(const json::Value&)> session(std::string role, std::string state) {
  return [role = std::move(role), state = std::move(state)](const json::Value& e) {
    return textOf(e, "role") == role && textOf(e, "state") == state;
  };
}

std::string firstError(NodeProcess& node, size_t from) {
  auto error = node.waitEvent("error", from, nullptr, std::chrono::milliseconds(0));
  return error ? textOf(*error, "message") : "";
}

void LanNodes::SetUp() {
  auto hosts = LanHosts::create(withC_ ? 3 : 2);
  if (!hosts) {
    if (std::getenv("CI") != nullptr) FAIL() << "scenarios between hosts must run under CI: " << hosts.error().text();
    GTEST_SKIP() << "scenarios between hosts skipped: network namespaces are not available here ("
                 << hosts.error().text() << ")";
  }
  hosts_ = std::move(*hosts);
  a_.emplace(kNodeProgram, (*hosts_)[0].netns, folder_.path() + "/a", "Poste A", nodeFlags_,
                                  dataFolder_);
  b_.emplace(kNodeProgram, (*hosts_)[1].netns, folder_.path() + "/b", "Poste B", nodeFlags_,
                                  dataFolder_);
  if (withC_) c_.emplace(kNodeProgram, (*hosts_)[2].netns, folder_.path() + "/c", "Poste C", nodeFlags_,
                                  dataFolder_);
  for (auto [node, id] : {std::pair{&a_, &idA_}, std::pair{&b_, &idB_}, std::pair{&c_, &idC_}}) {
    if (!*node) continue;
    auto ready = (*node)->waitEvent("engine_ready");
    ASSERT_TRUE(ready) << "fatal: " << (*node)->lastFatal();
    *id = textOf(*ready->find("local"), "id");
  }
  // A dials the others from its discovery table.
  for (const std::string* other : {&idB_, &idC_}) {
    if (other->empty()) continue;
    ASSERT_TRUE(a_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == *other; }));
  }
}

void LanNodes::TearDown() {
  // The nodes end before their namespaces go.
  a_.reset();
  b_.reset();
  c_.reset();
  hosts_.reset();
}

std::string LanNodes::pairFromA(NodeProcess& other) {
  const bool isC = c_ && &other == &*c_;
  const std::string& otherID = isC ? idC_ : idB_;
  const std::string otherName = isC ? "Poste C" : "Poste B";
  const size_t fromA = a_->eventCount();
  const size_t fromOther = other.eventCount();
  EXPECT_TRUE(a_->send(R"({"command":"pair","peer_id":")" + otherID + R"("})"));
  auto onA = a_->waitEvent("pair_prompt", fromA);
  auto onOther = other.waitEvent("pair_prompt", fromOther);
  if (!onA || !onOther) {
    ADD_FAILURE() << "no pairing prompt on " << (onA ? otherName : "Poste A");
    return "";
  }
  EXPECT_TRUE(std::regex_match(textOf(*onA, "code"), std::regex("[0-9]{6}")));
  EXPECT_EQ(textOf(*onA, "code"), textOf(*onOther, "code"));
  EXPECT_EQ(textOf(*onA, "request_id"), textOf(*onOther, "request_id"));
  EXPECT_EQ(flagOf(*onA, "incoming"), false);
  EXPECT_EQ(flagOf(*onOther, "incoming"), true);
  EXPECT_EQ(textOf(*onA, "peer_id"), otherID);
  EXPECT_EQ(textOf(*onOther, "peer_id"), idA_);
  EXPECT_EQ(textOf(*onA, "name"), otherName);
  EXPECT_EQ(textOf(*onOther, "name"), "Poste A");
  return textOf(*onA, "request_id");
}

void LanNodes::pairWithA(NodeProcess& other) {
  const size_t fromA = a_->eventCount();
  const size_t fromOther = other.eventCount();
  const std::string request = pairFromA(other);
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(other.send(decision(request, true)));
  ASSERT_TRUE(a_->send(decision(request, true)));
  ASSERT_TRUE(a_->waitEvent("paired", fromA));
  ASSERT_TRUE(other.waitEvent("paired", fromOther));
}

std::string LanNodes::decision(const std::string& request, bool accept) {
  return R"({"command":"pair_decision","request_id":")" + request + R"(","accept":)" + (accept ? "true" : "false") +
         "}";
}

void PairedNodes::SetUp() {
  LanNodes::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(pairWithA(*b_));
  auto onA = a_->desktop();
  auto onB = b_->desktop();
  ASSERT_TRUE(onA) << onA.error().text();
  ASSERT_TRUE(onB) << onB.error().text();
  deskA_.emplace(std::move(*onA));
  deskB_.emplace(std::move(*onB));
}

void PairedNodes::startSharing() {
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  ASSERT_TRUE(a_->send(R"({"command":"start","peer_id":")" + idB_ + R"(","edge":"right","controller":"local"})"));
  size_t connecting = 0;
  ASSERT_TRUE(a_->waitEvent("session", fromA, session("source", "connecting"), kPatience, &connecting))
      << "no session; error: " << firstError(*a_, fromA);
  ASSERT_TRUE(a_->waitEvent("session", connecting + 1, session("source", "connected_local")));
  ASSERT_TRUE(b_->waitEvent("session", fromB, session("target", "connected_local")));
}

}  // namespace vrel::e2e
