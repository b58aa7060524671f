// The bulk channels ("vrel-sync-clipboard/2", "vrel-sync-files/1", "vrel-sync-drag/1"): after
// the proof handshake the sender sends the manifest and waits for "ready", streams every file
// as raw bytes followed by their SHA-256 digest, and waits for "result". The receiver writes
// into a staging folder, checks every digest, and only once everything has arrived renames the
// folder to its final name and lets the engine apply it. A transfer that fails leaves nothing
// behind on the receiver.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "clipboardproto/bulk_options.h"
#include "clipboardproto/manifest.h"
#include "net/conn.h"

namespace vrel::clipboardproto {

inline constexpr std::string_view kErrBulkSecret = "invalid clipboard secret";
inline constexpr std::string_view kErrSourcePaths = "source paths do not match manifest";
inline constexpr std::string_view kErrReceiverRejected = "clipboard receiver rejected transfer: ";
inline constexpr std::string_view kErrSourceChanged = "source changed during clipboard transfer";
inline constexpr std::string_view kErrSourceReplaced = "source changed before opening";
inline constexpr std::string_view kErrSourceModified = "source was modified while copying";
inline constexpr std::string_view kErrTransferRejected = "clipboard transfer rejected: ";
inline constexpr std::string_view kErrBulkCredentials = "invalid clipboard credentials";
inline constexpr std::string_view kErrManifestRequired = "clipboard manifest required";
inline constexpr std::string_view kErrIntegrity = "clipboard file integrity check failed";

// Takes a checked manifest before anything is created on disk, or refuses it with an error
// whose text the sender is told. It runs inside the sender's wait for "ready".
using AcceptFunc = std::function<Result<void>(const Manifest& manifest)>;
// Puts a complete transfer to use; the final folder stays either way. An error's text is the
// sender's "result" reason. It runs inside the sender's wait for "result".
using ApplyFunc = std::function<Result<void>(const Context& ctx, const Received& received)>;

// Sends `source` over a finished TLS handshake. No error means the receiver answered "result"
// accepted. The end of `ctx` closes `conn` at once; the caller closes it afterwards too.
Result<void> SendBulk(const Context& ctx, net::Conn& conn, std::string_view secret, const Source& source,
                      const BulkOptions& options);

// Receives one transfer into the receive folder `cache`. `serverID` is this node's device id as
// 16 bytes; `accept` and `apply` may be empty. No error means the transfer was applied and
// "result" was written. The end of `ctx` closes `conn` at once.
Result<void> ReceiveBulk(const Context& ctx, net::Conn& conn, std::string_view secret, std::string_view serverID,
                         const std::string& cache, const BulkOptions& options, const AcceptFunc& accept,
                         const ApplyFunc& apply);

}  // namespace vrel::clipboardproto
