#include "two_nodes.h"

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

void TwoNodes::SetUp() {
  auto hosts = TwoHosts::create();
  if (!hosts) {
    if (std::getenv("CI") != nullptr) FAIL() << "two-host scenarios must run under CI: " << hosts.error().text();
    GTEST_SKIP() << "two-host scenarios skipped: network namespaces are not available here ("
                 << hosts.error().text() << ")";
  }
  hosts_ = std::move(*hosts);
  a_.emplace(kNodeProgram, hosts_->a().netns, folder_.path() + "/a", "Poste A", nodeFlags_);
  b_.emplace(kNodeProgram, hosts_->b().netns, folder_.path() + "/b", "Poste B", nodeFlags_);
  auto readyA = a_->waitEvent("engine_ready");
  auto readyB = b_->waitEvent("engine_ready");
  ASSERT_TRUE(readyA && readyB);
  idA_ = textOf(*readyA->find("local"), "id");
  idB_ = textOf(*readyB->find("local"), "id");
  // A dials B from its discovery table.
  ASSERT_TRUE(a_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == idB_; }));
}

void TwoNodes::TearDown() {
  // The nodes end before their namespaces go.
  a_.reset();
  b_.reset();
  hosts_.reset();
}

std::string TwoNodes::pairFromA() {
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  EXPECT_TRUE(a_->send(R"({"command":"pair","peer_id":")" + idB_ + R"("})"));
  auto onA = a_->waitEvent("pair_prompt", fromA);
  auto onB = b_->waitEvent("pair_prompt", fromB);
  if (!onA || !onB) {
    ADD_FAILURE() << "no pairing prompt on " << (onA ? "B" : "A");
    return "";
  }
  EXPECT_TRUE(std::regex_match(textOf(*onA, "code"), std::regex("[0-9]{6}")));
  EXPECT_EQ(textOf(*onA, "code"), textOf(*onB, "code"));
  EXPECT_EQ(textOf(*onA, "request_id"), textOf(*onB, "request_id"));
  EXPECT_EQ(flagOf(*onA, "incoming"), false);
  EXPECT_EQ(flagOf(*onB, "incoming"), true);
  EXPECT_EQ(textOf(*onA, "peer_id"), idB_);
  EXPECT_EQ(textOf(*onB, "peer_id"), idA_);
  EXPECT_EQ(textOf(*onA, "name"), "Poste B");
  EXPECT_EQ(textOf(*onB, "name"), "Poste A");
  return textOf(*onA, "request_id");
}

void TwoNodes::pairBoth() {
  const std::string request = pairFromA();
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(b_->send(decision(request, true)));
  ASSERT_TRUE(a_->send(decision(request, true)));
  ASSERT_TRUE(a_->waitEvent("paired"));
  ASSERT_TRUE(b_->waitEvent("paired"));
}

std::string TwoNodes::decision(const std::string& request, bool accept) {
  return R"({"command":"pair_decision","request_id":")" + request + R"(","accept":)" + (accept ? "true" : "false") +
         "}";
}

void PairedNodes::SetUp() {
  TwoNodes::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(pairBoth());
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
