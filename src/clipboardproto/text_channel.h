// The text channel: one clipboard text per connection. The client proves the pair secret,
// sends one "update" and reads one "result"; the server proves it in turn, checks the update,
// hands it to the engine's handler and answers with the handler's verdict.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "clipboardproto/update.h"
#include "net/conn.h"

namespace vrel::clipboardproto {

inline constexpr size_t kMaxResultReasonCodePoints = 200;

inline constexpr std::string_view kErrSecretSize = "clipboard secret must contain 32 bytes";
inline constexpr std::string_view kErrServerMaterial = "clipboard server authentication material is invalid";
inline constexpr std::string_view kErrHandlerRequired = "clipboard handler is required";
inline constexpr std::string_view kErrUpdateOnly = "clipboard channel accepts only update messages";
inline constexpr std::string_view kErrTextPayload = "invalid clipboard text payload";
inline constexpr std::string_view kErrUpdateRejected = "clipboard update rejected";
inline constexpr std::string_view kErrInvalidResult = "invalid clipboard result";
inline constexpr std::string_view kErrZeroSequence = "clipboard sequence must be non-zero";

// The engine's verdict on a checked update: no error accepts it, an error's text is the reason
// the sender is told. The context is the one given to Server.
using Handler = std::function<Result<void>(const Context& ctx, const Update& update)>;

// Both ends speak the channel the handshake chose: on kSequencedTextProtocol the update carries
// its Sequence, never 0; on kTextProtocol it goes without, and arrives with 0.
//
// Sends `update` (checked before any traffic) over a finished TLS handshake. No error means
// the receiver accepted it; a refusal is an error carrying the receiver's reason, cut and
// cleaned as every peer's reason is. Reads and writes end with `ctx`; the caller closes `conn`.
Result<void> Client(const Context& ctx, net::Conn& conn, std::string_view secret, const Update& update);

// Serves one update on an accepted connection. `secret` is the pair secret of the peer that the
// TLS handshake authenticated and `serverID` this node's device id as 16 bytes. No error means
// the handler accepted the update and the "result" was written. The caller closes `conn`.
Result<void> Server(const Context& ctx, net::Conn& conn, std::string_view secret, std::string_view serverID,
                    const Handler& handler);

}  // namespace vrel::clipboardproto
