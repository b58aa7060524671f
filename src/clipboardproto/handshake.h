// The opening of every clipboard and file channel: the checks on the pinned TLS connection and
// the four-frame proof of the pair secret ("hello", "challenge", "proof", "server_proof").
#pragma once

#include <string_view>

#include "base/result.h"
#include "lanline/line_conn.h"
#include "net/conn.h"

namespace vrel::clipboardproto {

inline constexpr std::string_view kTextProtocol = "vrel-sync-clipboard/1";
// The text channel whose updates carry the copy's sequence, offered before kTextProtocol.
inline constexpr std::string_view kSequencedTextProtocol = "vrel-sync-clipboard/3";
inline constexpr std::string_view kBulkClipboardProtocol = "vrel-sync-clipboard/2";
inline constexpr std::string_view kFilesProtocol = "vrel-sync-files/1";
inline constexpr std::string_view kDragProtocol = "vrel-sync-drag/1";

inline constexpr std::string_view kErrTlsRequired = "TLS connection is required";
inline constexpr std::string_view kErrTextChannel = "TLS 1.3 mutual clipboard channel is required";
inline constexpr std::string_view kErrBulkTlsRequired = "TLS connection required";
inline constexpr std::string_view kErrBulkChannel = "mutual TLS 1.3 bulk clipboard channel required";
inline constexpr std::string_view kErrServerAuthentication = "clipboard server authentication failed";
inline constexpr std::string_view kErrClientAuthentication = "clipboard client authentication failed";
inline constexpr std::string_view kErrServerIdentity = "clipboard server id is not the pinned peer's";

// A TLS 1.3 connection that negotiated a text channel, the peer having sent one certificate;
// the channel's id comes back.
Result<std::string_view> verifyTLS(const net::Conn& conn);
// The same for the bulk channels: clipboard content, dropped files or a drag.
Result<void> verifyBulkTLS(const net::Conn& conn);

// The client's side over a verified connection. The server id that the challenge states must be
// the device id of the certificate pinned in the TLS handshake, so a proof is never made for
// another computer.
Result<void> authenticateClient(const net::Conn& conn, lanline::LineConn& lines, std::string_view secret);

// The server's side; `serverID` is this node's device id as 16 bytes. A client whose proof
// fails gets no frame more.
Result<void> authenticateServer(lanline::LineConn& lines, std::string_view secret, std::string_view serverID);

}  // namespace vrel::clipboardproto
