// The framing that the LAN channels share: one JSON object per line over a connection, read
// with a per-channel limit and written with a deadline for each frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/io.h"
#include "base/lines.h"
#include "base/result.h"
#include "net/conn.h"

namespace vrel::lanline {

// One exchange's view of a connection. Reads and writes end when `ctx` ends; the connection's
// own deadlines still apply. Lives no longer than the connection and the context.
class LineConn {
 public:
  // The line buffer starts at `startBytes` and doubles as lines need, up to `lineLimit`.
  LineConn(net::Conn& conn, const Context& ctx, size_t lineLimit, Duration writeTimeout,
           size_t startBytes = LineReader::kDefaultStartBytes);
  LineConn(const LineConn&) = delete;
  LineConn& operator=(const LineConn&) = delete;

  // The next line without its line feed (and a carriage return before it). The end of the
  // stream is kEndOfStream; a line over the limit is ErrLineTooLong.
  Result<std::string> readLine();

  // Writes `frame` (which carries its own line feed) whole, within the write timeout.
  Result<void> writeFrame(std::string_view frame);

 private:
  class ContextReader final : public Reader {
   public:
    ContextReader(net::Conn& conn, const Context& ctx) : conn_(conn), ctx_(ctx) {}
    Result<size_t> read(std::span<char> buffer) override { return conn_.read(ctx_, buffer); }

   private:
    net::Conn& conn_;
    const Context& ctx_;
  };

  net::Conn& conn_;
  const Context& ctx_;
  Duration writeTimeout_;
  ContextReader source_;
  LineReader lines_;
};

}  // namespace vrel::lanline
