// Asking a paired peer one command on a connection of its own: dial, pinned TLS handshake and
// the exchange, all within one bound.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "command/exchange.h"
#include "command/request.h"
#include "net/tls.h"

namespace vrel::command {

struct AskLimits {
  Duration whole = kExchangeTimeout;  // dial, handshake and exchange together
  Duration dial = 4s;
  Duration stall = 5s;  // all reads after the handshake together
  Duration writeTimeout = kWriteTimeout;
};

// Asks the peer at `address` ("ip:port"); `tls` pins the peer's certificate and offers
// "vrel-sync-command/4". An invalid request fails before any connection. Every step runs under
// the bound and `parent`: their end breaks off any read or write in progress with its kind.
// An error means no answer came; a refusal is a Response with Accepted false.
Result<Response> Ask(const Context& parent, std::string_view address, const net::TlsClientConfig& tls,
                     std::string_view secret, const Request& request, const AskLimits& limits = {});

}  // namespace vrel::command
