// The fixture of the scenarios between computers: nodes named "Poste A", "Poste B" and, when
// asked for, "Poste C", each on a host of its own on one network, all ready and A seeing every
// other on the network. Without network namespaces the scenarios are skipped, except under CI
// where they must run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing_temp_folder.h"
#include "lan_hosts.h"
#include "node_process.h"

namespace vrel::e2e {

// The flag under `key` of an object, or nullopt.
std::optional<bool> flagOf(const json::Value& v, std::string_view key);

// Accepts the events whose "message" is `text`.
std::function<bool(const json::Value&)> message(std::string text);

// Accepts the "session" events of `role` in `state`.
std::function<bool(const json::Value&)> session(std::string role, std::string state);

// The message of the first "error" event from index `from` on, or "".
std::string firstError(NodeProcess& node, size_t from);

class LanNodes : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "pair" on A towards `other` (B or C); the request id both prompts show, after checking
  // that they show the same code.
  std::string pairFromA(NodeProcess& other);
  // Pairs A and `other`, both accepting, and waits until both report the pair.
  void pairWithA(NodeProcess& other);

  static std::string decision(const std::string& request, bool accept);

  std::vector<std::string> nodeFlags_;  // given to every node; set before SetUp
  bool withC_ = false;                  // a third node; set before SetUp
  std::string dataFolder_ = "data";     // each node's, under its computer's folder; set before SetUp
  TempFolder folder_;
  std::unique_ptr<LanHosts> hosts_;
  std::optional<NodeProcess> a_, b_, c_;
  std::string idA_, idB_, idC_;
};

// A and B paired, and each computer's desktop in reach.
class PairedNodes : public LanNodes {
 protected:
  void SetUp() override;

  // "start" on A towards B across A's right edge, waiting for both sessions to connect.
  void startSharing();

  std::optional<DesktopControl> deskA_, deskB_;
};

}  // namespace vrel::e2e
