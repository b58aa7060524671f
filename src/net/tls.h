// TLS 1.3 streams over a TCP connection. Certificates are checked only by the caller's
// verification hook (the LAN channels pin fingerprints); the platform's chain and name
// validation is never used. No TLS library type appears here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "net/conn.h"
#include "net/tcp.h"

namespace vrel::net {

// A certificate chain (own certificate first) with the private key of its first certificate.
// Parsed and checked once; copies share the parsed form.
class TlsCertificate {
 public:
  // DER certificates and a PKCS #8 DER key.
  static Result<TlsCertificate> fromDer(std::vector<std::string> chainDer, std::string_view keyPkcs8);
  // PEM certificates (own first) and a PEM key.
  static Result<TlsCertificate> fromPem(std::string_view certificatesPem, std::string_view keyPem);

  const std::vector<std::string>& chainDer() const;

  struct Parsed;
  const Parsed& parsed() const { return *parsed_; }

 private:
  explicit TlsCertificate(std::shared_ptr<const Parsed> parsed) : parsed_(std::move(parsed)) {}
  std::shared_ptr<const Parsed> parsed_;
};

// Sees the certificates the peer sent, as DER, its own first. An error fails the handshake and
// is what the handshake returns, unchanged.
using PeerVerifier = std::function<Result<void>(const std::vector<std::string>& chainDer)>;

inline constexpr int kTls13Version = 0x0304;

struct TlsClientConfig {
  // Presented when the server asks for a client certificate.
  std::optional<TlsCertificate> certificate;
  // Application protocol ids offered; none offered gives an empty negotiated id.
  std::vector<std::string> protocols;
  // Required: the server's certificates are checked here and nowhere else.
  PeerVerifier verifyPeer;
  // Bound on the handshake beside the context; zero means none.
  Duration handshakeTimeout{0};
};

struct TlsServerConfig {
  TlsCertificate certificate;
  // Application protocol ids in order of preference. A client that offers ids, none of them
  // here, fails the handshake.
  std::vector<std::string> protocols;
  // A client certificate is requested, never required. When the client sends one, this hook
  // (if set) sees it; the handler can always read it back from peerCertificates().
  PeerVerifier verifyPeer;
  Duration handshakeTimeout{0};
};

inline constexpr size_t kMaxWriteWithoutWaiting = 16 * 1024;

class ReceiveAhead;

class TlsStream final : public Conn {
 public:
  // Runs the handshake on `conn`, which the stream then owns (and closes on failure).
  static Result<std::unique_ptr<TlsStream>> client(const Context& ctx, std::unique_ptr<TcpConnection> conn,
                                                   const TlsClientConfig& config);
  static Result<std::unique_ptr<TlsStream>> server(const Context& ctx, std::unique_ptr<TcpConnection> conn,
                                                   const TlsServerConfig& config);
  ~TlsStream() override;

  using Conn::read;
  using Conn::write;
  Result<size_t> read(const Context& ctx, std::span<char> buf) override;
  void receiveAhead() override;
  void stopReceivingAhead() override;
  Result<void> write(const Context& ctx, std::string_view data) override;
  // Sends close_notify when it can without waiting, then closes the connection.
  void close() override;
  // For a writer that must never wait (a capture's hook thread): encrypts `data`, at most
  // kMaxWriteWithoutWaiting bytes, and sends what the socket takes now. What it does not take
  // stays in the stream and goes out first with the next write (an empty write sends it).
  // True when everything left. Fails while another write runs, rather than waiting for it.
  Result<bool> writeWithoutWaiting(std::string_view data);
  // Bytes of earlier writes still wait for the socket.
  bool holdsUnsent();
  // Decrypted bytes, or bytes received and not yet decrypted (a record may still be partly on
  // its way).
  bool bytesWaiting() override;
  void setReadDeadline(Deadline d) override { conn_->setReadDeadline(d); }
  void setWriteDeadline(Deadline d) override { conn_->setWriteDeadline(d); }
  SocketAddress localAddress() const override { return conn_->localAddress(); }
  SocketAddress remoteAddress() const override { return conn_->remoteAddress(); }

  // The negotiated application protocol id, empty when none was.
  const std::string& protocol() const { return protocol_; }
  // The negotiated version (kTls13Version).
  int version() const { return version_; }
  // The certificates the peer sent (DER, own first); empty for a client that sent none.
  const std::vector<std::string>& peerCertificates() const { return peerChain_; }
  // RFC 8446 keying material exporter; both ends of one connection get the same bytes.
  Result<std::string> exportKeyingMaterial(std::string_view label, std::string_view context, size_t length);

  struct Ssl;

 private:
  TlsStream(std::unique_ptr<TcpConnection> conn, std::unique_ptr<Ssl> ssl);
  Result<void> handshake(const Context& ctx, Duration timeout, const PeerVerifier& verifier);
  // True when the next read can only find something after the socket has more.
  bool mustWaitToRead();
  // Sleeps in a receive until the socket has bytes, and keeps them for the library.
  Result<void> receiveForLibrary();
  // read() while a thread receives ahead.
  Result<size_t> readAhead(const Context& ctx, std::span<char> buf);
  // One OpenSSL call under the stream's lock, without waiting for what it wants.
  template <typename Call>
  Step<void> attempt(std::string_view op, Call&& call);
  // What an OpenSSL call that returned `rc` asks for, or its failure; with the stream's lock held.
  Step<void> outcome(int rc, std::string_view op);
  // Runs one OpenSSL call under the stream's lock, waiting outside it for what the call wants.
  template <typename Call>
  Result<void> run(const Context& ctx, Deadline deadline, std::string_view op, Call&& call);

  std::unique_ptr<TcpConnection> conn_;
  std::unique_ptr<Ssl> ssl_;
  std::unique_ptr<ReceiveAhead> ahead_;  // after conn_: stopped before the socket goes
  std::mutex sslMu_;    // every call on the OpenSSL object
  std::mutex writeMu_;  // one whole write at a time
  std::mutex readMu_;   // one read at a time: the stage has one filler
  std::string protocol_;
  int version_ = 0;
  std::vector<std::string> peerChain_;
};

}  // namespace vrel::net
