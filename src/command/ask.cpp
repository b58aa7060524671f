#include "command/ask.h"

#include "net/tcp.h"

namespace vrel::command {

Result<Response> Ask(const Context& parent, std::string_view address, const net::TlsClientConfig& tls,
                     std::string_view secret, const Request& request, const AskLimits& limits) {
  TRY(validateRequest(request));
  CancelSource bounded(parent, Deadline::after(parent.clock(), limits.whole));
  const Context& ctx = bounded.context();

  auto tcp = TRY(net::TcpConnection::dial(ctx, address, {.timeout = limits.dial}));
  std::unique_ptr<net::TlsStream> conn = TRY(net::TlsStream::client(ctx, std::move(tcp), tls));

  conn->setReadDeadline(Deadline::after(systemClock(), limits.stall));
  auto response = Client(ctx, *conn, secret, request, {.writeTimeout = limits.writeTimeout});
  conn->close();
  return response;
}

}  // namespace vrel::command
