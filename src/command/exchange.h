// Both ends of one command exchange over a finished TLS 1.3 handshake: each proves the pair
// secret to the other, then the client sends one request and the server answers it once.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "command/request.h"
#include "net/tls.h"

namespace vrel::command {

inline constexpr Duration kWriteTimeout = 3s;
// The bound on one whole exchange, on the asking side and (for the serving side) from the
// start of Server.
inline constexpr Duration kExchangeTimeout = 8s;

inline constexpr size_t kMaxReasonCodePoints = 256;

inline constexpr std::string_view kErrSecretSize = "command secret must contain 32 bytes";
inline constexpr std::string_view kErrServerMaterial = "command server authentication material is invalid";
inline constexpr std::string_view kErrHandlerRequired = "command handler is required";
inline constexpr std::string_view kErrChannel = "TLS 1.3 mutual command channel is required";
inline constexpr std::string_view kErrServerAuthentication = "command server authentication failed";
inline constexpr std::string_view kErrClientAuthentication = "command client authentication failed";

struct ClientOptions {
  Duration writeTimeout = kWriteTimeout;  // each frame's own write deadline
};

// Proves the secret, sends `request` (checked first, before any frame) and reads the result.
// Reads and writes end with `ctx` and with the connection's own deadlines; the caller closes
// the connection. The peer's reason comes back cut to 256 characters, controls as spaces.
Result<Response> Client(const Context& ctx, net::TlsStream& conn, std::string_view secret, const Request& request,
                        const ClientOptions& options = {});

struct ServerOptions {
  Duration exchangeTimeout = kExchangeTimeout;  // the whole exchange, the handler included
  Duration writeTimeout = kWriteTimeout;
};

// Serves one request on an accepted stream: proofs, one request, its check, `handler` and the
// result. `serverID` is the first 16 bytes of this node's certificate fingerprint. A peer
// that stalls is cut off when the exchange's time runs out.
Result<void> Server(const Context& ctx, net::TlsStream& conn, std::string_view secret, std::string_view serverID,
                    const Handler& handler, const ServerOptions& options = {});

}  // namespace vrel::command
