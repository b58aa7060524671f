// A stranger on B's network, for the scenarios that check a paired computer is never locked
// out: a third host joined to B by a link of its own, with many addresses, that opens TCP
// connections to B's node and stays silent, and sends discovery adverts of made-up devices.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/result.h"
#include "lan_hosts.h"

namespace vrel::e2e {

class Stranger {
 public:
  static constexpr int kAddresses = 200;           // adverts come from each of them
  static constexpr int kConnectingAddresses = 4;  // connections come from the first ones
  static constexpr int kConnections = 500;

  // Makes the third host and its link to `b`; fails with the reason.
  static Result<std::unique_ptr<Stranger>> create(const Host& b);
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;
  ~Stranger();

  // Starts the flood: connections kept open up to kConnections (those B closes are opened
  // again) and adverts from every address, 5 a second each.
  void start();
  // Ends the flood and closes every connection.
  void stop();
  // Connections open at the last count.
  int openConnections() const { return open_; }
  // Adverts sent so far.
  long advertsSent() const { return adverts_; }

 private:
  Stranger(std::string netns, std::string device, std::string peerDevice)
      : netns_(std::move(netns)), device_(std::move(device)), peerDevice_(std::move(peerDevice)) {}
  Result<void> setUp(const Host& b);
  void run(std::stop_token stop);

  std::string netns_;
  std::string device_;      // in the stranger's namespace
  std::string peerDevice_;  // in B's namespace
  std::atomic<int> open_{0};
  std::atomic<long> adverts_{0};
  std::jthread flood_;
};

}  // namespace vrel::e2e
