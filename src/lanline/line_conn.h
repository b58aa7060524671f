// The framing that the LAN channels share: one JSON object per line over a connection, read
// with a per-channel limit and written with a deadline for each frame.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/io.h"
#include "base/lines.h"
#include "base/result.h"
#include "net/conn.h"

namespace vrel::lanline {

// One exchange's view of a connection. Reads and writes end when `ctx` ends (it keeps its own
// handle of it); the connection's own deadlines still apply. Lives no longer than the
// connection.
class LineConn {
 public:
  // The line buffer starts at `startBytes` and doubles as lines need, up to `lineLimit`.
  LineConn(net::Conn& conn, const Context& ctx, size_t lineLimit, Duration writeTimeout,
           size_t startBytes = LineReader::kDefaultStartBytes);
  LineConn(const LineConn&) = delete;
  LineConn& operator=(const LineConn&) = delete;

  // The next line without its line feed (and a carriage return before it). The end of the
  // stream is kEndOfStream; a line over the limit is ErrLineTooLong. A frame of megabytes is
  // not copied: it takes the buffer it was read into.
  Result<std::string> readLine();

  // Writes `frame` (which carries its own line feed) whole, within the write timeout.
  Result<void> writeFrame(std::string_view frame);

  // Writes one frame that `next` hands over piece by piece, up to the first empty piece, all
  // within one write timeout: a large frame leaves while the rest of it is still being made.
  Result<void> writeFrameInPieces(const std::function<std::string_view()>& next);

 private:
  // Reads the owning LineConn's connection under its context.
  class ContextReader final : public Reader {
   public:
    explicit ContextReader(const LineConn& owner) : owner_(owner) {}
    Result<size_t> read(std::span<char> buffer) override { return owner_.conn_.read(owner_.ctx_, buffer); }

   private:
    const LineConn& owner_;
  };

  net::Conn& conn_;
  const Context ctx_;
  const Duration writeTimeout_;
  ContextReader source_{*this};
  LineReader lines_;
};

}  // namespace vrel::lanline
