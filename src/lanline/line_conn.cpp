#include "lanline/line_conn.h"

namespace vrel::lanline {

LineConn::LineConn(net::Conn& conn, const Context& ctx, size_t lineLimit, Duration writeTimeout, size_t startBytes)
    : conn_(conn), ctx_(ctx), writeTimeout_(writeTimeout), lines_(source_, lineLimit, startBytes) {}

Result<std::string> LineConn::readLine() { return lines_.next(); }

Result<void> LineConn::writeFrame(std::string_view frame) {
  // Socket deadlines run on the system's monotonic clock, whatever clock the context uses.
  conn_.setWriteDeadline(Deadline::after(systemClock(), writeTimeout_));
  return conn_.write(ctx_, frame);
}

Result<void> LineConn::writeFrameInPieces(const std::function<std::string_view()>& next) {
  conn_.setWriteDeadline(Deadline::after(systemClock(), writeTimeout_));
  for (std::string_view piece = next(); !piece.empty(); piece = next()) TRY(conn_.write(ctx_, piece));
  return ok();
}

}  // namespace vrel::lanline
