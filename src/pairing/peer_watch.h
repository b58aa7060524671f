// The peer's next pairing frame, read while this node's user is asked to compare the code: a
// peer that leaves (its connection ends) or refuses ends the question at once, as the time-out
// does, instead of leaving it open on a pairing that can no longer finish.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/result.h"
#include "lanline/line_conn.h"
#include "net/tls.h"
#include "pairing/frame.h"

namespace vrel::pairing {

class PeerWatch {
 public:
  // Starts reading `line` at once; `ctx` is the exchange's, whose end is not the peer's.
  // `refusal` is the frame type by which the peer gives up.
  PeerWatch(const Context& ctx, net::TlsStream& conn, lanline::LineConn& line, std::string_view refusal);
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;
  // Ends a read still waiting by closing the connection: the exchange is over.
  ~PeerWatch();

  // The question's context: it ends when the peer leaves or refuses, or with the exchange's.
  const Context& context() const { return asking_.context(); }
  // The peer left or refused.
  bool peerEnded() const { return peerEnded_; }
  // The frame the peer sent, or why none came; waits for it.
  Result<Message> next();

 private:
  net::TlsStream& conn_;
  CancelSource asking_;
  std::atomic<bool> peerEnded_ = false;
  std::optional<Result<Message>> next_;
  std::jthread reader_;
};

}  // namespace vrel::pairing
