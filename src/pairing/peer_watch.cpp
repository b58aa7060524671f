#include "pairing/peer_watch.h"

namespace vrel::pairing {

PeerWatch::PeerWatch(const Context& ctx, net::TlsStream& conn, lanline::LineConn& line, std::string_view refusal)
    : conn_(conn), asking_(ctx) {
  reader_ = std::jthread([this, ctx, &line, refusal = std::string(refusal)] {
    Result<Message> frame = [&]() -> Result<Message> {
      const std::string text = TRY(line.readLine());
      return decodeFrame(text);
    }();
    // A read the exchange's own end cut (its time limit, the engine's stop) is not the peer's doing.
    const bool ended = frame ? frame->type == refusal : !ctx.done();
    next_ = std::move(frame);
    if (ended) {
      peerEnded_ = true;
      asking_.cancel();
    }
  });
}

PeerWatch::~PeerWatch() {
  if (!reader_.joinable()) return;
  conn_.close();
  reader_.join();
}

Result<Message> PeerWatch::next() {
  if (reader_.joinable()) reader_.join();
  return std::move(*next_);
}

}  // namespace vrel::pairing
