#include "net/tls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "net/receive_ahead.h"
#include "net/socket_calls.h"
#include "net/tls_openssl.h"

namespace vrel::net {

namespace {

using detail::takeOpenSslError;

// The OpenSSL object reads and writes the descriptor itself, so that a peer that went away is
// an EPIPE error rather than a signal, and with the errno kept for the error text. Records are gathered and sent several at a time: a stream of 16 KiB records
// then costs one system call per kSendBatch bytes instead of one per record. What is gathered
// goes out when the batch is full, when the library flushes (handshake flights, alerts) and
// at the end of each write of the stream. A batch holds sixteen full records as they go on the
// wire (header, content type and tag beside the 16 KiB of data), so that a 256 KiB write leaves
// in one send rather than fifteen records and then one more, and one receive can take it whole.
constexpr size_t kRecordData = 16 * 1024;
constexpr size_t kFullRecord = 5 + kRecordData + 1 + 16;
constexpr size_t kSendBatch = 16 * kFullRecord;
constexpr size_t kReceiveBatch = 16 * kFullRecord;

struct SocketBioState {
  int fd = -1;
  // While set, bytes come from it first, after the staged ones.
  ReceiveAhead* ahead = nullptr;
  int lastErrno = 0;
  std::unique_ptr<char[]> batch = std::make_unique_for_overwrite<char[]>(kSendBatch);
  size_t batchStart = 0;  // first byte not yet sent
  size_t batchEnd = 0;
  // The plaintext of the records that the running write has still to make; only during it.
  const char* upcoming = nullptr;
  const char* upcomingEnd = nullptr;
  // The last receive found fewer bytes than it could take: the socket had nothing more.
  bool drained = false;
  // Bytes that a receive made outside the stream's lock took for the library; they come before
  // the socket's. Allocated at the first such receive.
  std::unique_ptr<char[]> staged;
  size_t stagedStart = 0;
  size_t stagedEnd = 0;
};

// One record of the largest size with its header: a record that comes alone is taken whole.
constexpr size_t kStagedBytes = 17 * 1024;

// Sends what the batch holds; false with the retry flag set when the socket takes no more now.
bool sendBatch(BIO* bio, SocketBioState& state) {
  while (state.batchStart < state.batchEnd) {
    const long n = sys::sendBytes(state.fd, state.batch.get() + state.batchStart, state.batchEnd - state.batchStart);
    if (n < 0) {
      state.lastErrno = sys::lastError();
      if (sys::retryLater(state.lastErrno)) BIO_set_retry_write(bio);
      return false;
    }
    state.batchStart += static_cast<size_t>(n);
  }
  state.batchStart = state.batchEnd = 0;
  return true;
}

// The next record's plaintext, which another processor may have written last, is fetched into
// this one's caches while its predecessor goes out, rather than while the library copies it.
void fetchNextRecord(SocketBioState& state) {
  if (state.upcoming == nullptr) return;
  const char* end = std::min(state.upcoming + kRecordData, state.upcomingEnd);
  for (const char* at = state.upcoming; at < end; at += 64) __builtin_prefetch(at);
  state.upcoming = end < state.upcomingEnd ? end : nullptr;
}

int bioWrite(BIO* bio, const char* data, int size) {
  auto* state = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const auto wanted = static_cast<size_t>(size);
  if (state->batchEnd + wanted > kSendBatch && !sendBatch(bio, *state)) return -1;
  if (wanted > kSendBatch) {  // never from the library, whose records are smaller
    long n = sys::sendBytes(state->fd, data, wanted);
    if (n >= 0) return static_cast<int>(n);
    state->lastErrno = sys::lastError();
    if (sys::retryLater(state->lastErrno)) BIO_set_retry_write(bio);
    return -1;
  }
  std::memcpy(state->batch.get() + state->batchEnd, data, wanted);
  state->batchEnd += wanted;
  fetchNextRecord(*state);
  return size;
}

int bioRead(BIO* bio, char* out, int size) {
  auto* state = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (state->stagedStart < state->stagedEnd) {
    const size_t n = std::min(static_cast<size_t>(size), state->stagedEnd - state->stagedStart);
    std::memcpy(out, state->staged.get() + state->stagedStart, n);
    state->stagedStart += n;
    return static_cast<int>(n);
  }
  if (state->ahead != nullptr) {
    const size_t n = state->ahead->take(std::span(out, static_cast<size_t>(size)));
    if (n > 0) return static_cast<int>(n);
    if (state->ahead->active()) {
      BIO_set_retry_read(bio);
      return -1;
    }
    if (state->ahead->endedAndEmpty()) return 0;
    // Stopped, or failed: what is left comes from the socket, and so does a failure.
  }
  long n = sys::receiveBytes(state->fd, out, static_cast<size_t>(size));
  state->drained = n > 0 && n < size;
  if (n >= 0) return static_cast<int>(n);
  state->lastErrno = sys::lastError();
  if (sys::retryLater(state->lastErrno)) {
    BIO_set_retry_read(bio);
    state->drained = true;
  }
  return -1;
}

long bioControl(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_WPENDING) {
    const auto* state = static_cast<SocketBioState*>(BIO_get_data(bio));
    return static_cast<long>(state->batchEnd - state->batchStart);
  }
  if (command != BIO_CTRL_FLUSH) return 0;
  BIO_clear_retry_flags(bio);
  return sendBatch(bio, *static_cast<SocketBioState*>(BIO_get_data(bio))) ? 1 : -1;
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* socketBioMethod() {
  // Made once and kept for the life of the process.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vrel socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioControl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

// What the callbacks of one handshake need and leave behind.
struct HandshakeState {
  const PeerVerifier* verifier = nullptr;
  const std::vector<std::string>* serverProtocols = nullptr;  // a server's, in its order
  std::vector<std::string> peerChain;
  std::optional<Error> verifyError;
};

// Replaces the library's chain validation: the peer's certificates go to the caller's hook.
int verifyPeerChain(X509_STORE_CTX* store, void*) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<HandshakeState*>(SSL_get_app_data(ssl)) : nullptr;
  if (state == nullptr) return 0;
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  state->peerChain.clear();
  for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i) {
    state->peerChain.push_back(detail::derOf(sk_X509_value(sent, i)));
  }
  if (state->verifier == nullptr || !*state->verifier) return 1;
  if (auto checked = (*state->verifier)(state->peerChain); !checked) {
    state->verifyError = checked.error();
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

// The server's own order decides among the ids the client offers.
int selectProtocol(SSL* ssl, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                   unsigned offeredLength, void*) {
  const auto* state = static_cast<const HandshakeState*>(SSL_get_app_data(ssl));
  if (state == nullptr || state->serverProtocols == nullptr || state->serverProtocols->empty()) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  const std::vector<std::string>& ours = *state->serverProtocols;
  for (const std::string& id : ours) {
    for (unsigned i = 0; i < offeredLength;) {
      unsigned length = offered[i];
      if (i + 1 + length > offeredLength) break;
      if (std::string_view(reinterpret_cast<const char*>(offered + i + 1), length) == id) {
        *out = offered + i + 1;
        *outLength = static_cast<unsigned char>(length);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + length;
    }
  }
  return SSL_TLSEXT_ERR_ALERT_FATAL;
}

Result<std::string> protocolWireList(const std::vector<std::string>& ids) {
  std::string wire;
  for (const std::string& id : ids) {
    if (id.empty() || id.size() > 255) return Error("invalid application protocol id \"" + id + "\"");
    wire.push_back(static_cast<char>(id.size()));
    wire.append(id);
  }
  return wire;
}

// A context for one role: TLS 1.3 only, no session resumption, the peer's certificate asked
// for and handed to the caller's hook instead of the library's checks.
Result<detail::SslCtxPtr> newContext(bool server, const TlsCertificate* certificate) {
  ERR_clear_error();
  detail::SslCtxPtr ctx(SSL_CTX_new(TLS_method()));
  if (!ctx) return takeOpenSslError("TLS setup");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  // A record's header and body come in one receive, and records that arrived together in one
  // too; reads always try the library before they wait on the socket, so nothing it holds
  // back waits for more bytes.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  // A stream's records then come sixteen at a time, one system call for 256 KiB instead of one
  // per record. The buffer's pages are touched only as far as bytes arrive together.
  SSL_CTX_set_default_read_buffer_len(ctx.get(), kReceiveBatch);
  // Asks a client for its certificate without requiring one; checks are the hook's.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx.get(), verifyPeerChain, nullptr);
  if (server) SSL_CTX_set_alpn_select_cb(ctx.get(), selectProtocol, nullptr);
  if (certificate != nullptr) {
    const TlsCertificate::Parsed& parsed = certificate->parsed();
    if (SSL_CTX_use_certificate(ctx.get(), parsed.chain.front().get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), parsed.key.get()) != 1) {
      return takeOpenSslError("TLS certificate");
    }
    for (size_t i = 1; i < parsed.chain.size(); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx.get(), parsed.chain[i].get()) != 1) return takeOpenSslError("TLS certificate chain");
    }
  }
  return ctx;
}

// The shared context of a role and certificate, made at first use; the connection holds its
// own reference through its SSL object.
Result<SSL_CTX*> sharedContext(bool server, const TlsCertificate* certificate) {
  static std::mutex anonymousMu;
  static detail::SslCtxPtr anonymousClient;
  if (certificate == nullptr) {
    if (server) return Error("TLS server without a certificate");
    std::lock_guard lock(anonymousMu);
    if (!anonymousClient) anonymousClient = TRY(newContext(false, nullptr));
    return anonymousClient.get();
  }
  const TlsCertificate::Parsed& parsed = certificate->parsed();
  std::lock_guard lock(parsed.contextsMu);
  detail::SslCtxPtr& ctx = server ? parsed.serverContext : parsed.clientContext;
  if (!ctx) ctx = TRY(newContext(server, certificate));
  return ctx.get();
}

}  // namespace

struct TlsStream::Ssl {
  SSL* ssl = nullptr;
  SocketBioState bio;
  std::vector<std::string> serverProtocols;  // read by the selection callback
  bool closing = false;                      // under sslMu_

  ~Ssl() { SSL_free(ssl); }

  static Result<std::unique_ptr<Ssl>> create(TcpConnection& conn, bool server, const TlsCertificate* certificate) {
    auto out = std::make_unique<Ssl>();
    SSL_CTX* ctx = TRY(sharedContext(server, certificate));
    ERR_clear_error();
    out->ssl = SSL_new(ctx);
    if (out->ssl == nullptr) return takeOpenSslError("TLS setup");
    out->bio.fd = TRY(conn.socket().use()).fd();
    BIO* bio = BIO_new(socketBioMethod());
    if (bio == nullptr) return takeOpenSslError("TLS setup");
    BIO_set_data(bio, &out->bio);
    SSL_set_bio(out->ssl, bio, bio);
    if (server) {
      SSL_set_accept_state(out->ssl);
    } else {
      SSL_set_connect_state(out->ssl);
    }
    return out;
  }
};

TlsStream::TlsStream(std::unique_ptr<TcpConnection> conn, std::unique_ptr<Ssl> ssl)
    : conn_(std::move(conn)), ssl_(std::move(ssl)) {}

TlsStream::~TlsStream() = default;

Result<std::unique_ptr<TlsStream>> TlsStream::client(const Context& ctx, std::unique_ptr<TcpConnection> conn,
                                                     const TlsClientConfig& config) {
  if (!config.verifyPeer) return Error("TLS client configuration has no peer verification");
  std::string wire = TRY(protocolWireList(config.protocols));
  auto ssl = TRY(Ssl::create(*conn, false, config.certificate ? &*config.certificate : nullptr));
  // SSL_set_alpn_protos reports success as 0.
  if (!wire.empty() && SSL_set_alpn_protos(ssl->ssl, reinterpret_cast<const unsigned char*>(wire.data()),
                                           static_cast<unsigned>(wire.size())) != 0) {
    return takeOpenSslError("TLS application protocols");
  }
  std::unique_ptr<TlsStream> stream(new TlsStream(std::move(conn), std::move(ssl)));
  TRY(stream->handshake(ctx, config.handshakeTimeout, config.verifyPeer));
  return stream;
}

Result<std::unique_ptr<TlsStream>> TlsStream::server(const Context& ctx, std::unique_ptr<TcpConnection> conn,
                                                     const TlsServerConfig& config) {
  TRY(protocolWireList(config.protocols));
  auto ssl = TRY(Ssl::create(*conn, true, &config.certificate));
  ssl->serverProtocols = config.protocols;
  std::unique_ptr<TlsStream> stream(new TlsStream(std::move(conn), std::move(ssl)));
  TRY(stream->handshake(ctx, config.handshakeTimeout, config.verifyPeer));
  return stream;
}

Step<void> TlsStream::outcome(int rc, std::string_view op) {
  if (rc > 0) return ok();
  // These three are only reported with nothing queued.
  switch (SSL_get_error(ssl_->ssl, rc)) {
    case SSL_ERROR_WANT_READ:
      return Want::read;
    case SSL_ERROR_WANT_WRITE:
      return Want::write;
    case SSL_ERROR_ZERO_RETURN:
      return Result<void>(Error::of(kEndOfStream));
    case SSL_ERROR_SYSCALL: {
      int errnum = ssl_->bio.lastErrno;
      bool queued = ERR_peek_error() != 0;
      Error queuedError = takeOpenSslError(op);
      if (queued) return Result<void>(queuedError);
      if (errnum != 0) return Result<void>(Error::fromErrno(op, errnum));
      return Result<void>(Error::of(kEndOfStream));
    }
    default:
      // A peer that closed the connection without close_notify.
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return Result<void>(Error::of(kEndOfStream));
      }
      return Result<void>(takeOpenSslError(op));
  }
}

template <typename Call>
Step<void> TlsStream::attempt(std::string_view op, Call&& call) {
  std::lock_guard lock(sslMu_);
  if (ssl_->closing) return Result<void>(Error::of(kClosed));
  // SSL_get_error needs an empty queue; every failure below drains it, so it is only cleared
  // when something else on this thread left an error behind (clearing costs a pass over the
  // whole queue on every read and write).
  if (ERR_peek_error() != 0) ERR_clear_error();
  ssl_->bio.lastErrno = 0;
  return outcome(call(ssl_->ssl), op);
}

template <typename Call>
Result<void> TlsStream::run(const Context& ctx, Deadline deadline, std::string_view op, Call&& call) {
  return conn_->socket().run<void>(ctx, deadline, [&](int) { return attempt(op, call); });
}

Result<void> TlsStream::handshake(const Context& ctx, Duration timeout, const PeerVerifier& verifier) {
  HandshakeState state;
  state.verifier = &verifier;
  state.serverProtocols = &ssl_->serverProtocols;
  SSL_set_app_data(ssl_->ssl, &state);
  Deadline deadline = timeout > Duration::zero() ? Deadline::after(systemClock(), timeout) : Deadline::never();
  auto done = run(ctx, deadline, "TLS handshake", [](SSL* ssl) { return SSL_do_handshake(ssl); });
  SSL_set_app_data(ssl_->ssl, nullptr);
  if (!done) return state.verifyError ? *state.verifyError : done.error();
  const unsigned char* selected = nullptr;
  unsigned selectedLength = 0;
  SSL_get0_alpn_selected(ssl_->ssl, &selected, &selectedLength);
  protocol_.assign(reinterpret_cast<const char*>(selected), selected ? selectedLength : 0);
  version_ = SSL_version(ssl_->ssl);
  peerChain_ = std::move(state.peerChain);
  return ok();
}

bool TlsStream::mustWaitToRead() {
  std::lock_guard lock(sslMu_);
  const SocketBioState& bio = ssl_->bio;
  return !ssl_->closing && bio.drained && bio.stagedStart == bio.stagedEnd && SSL_has_pending(ssl_->ssl) == 0 &&
         (SSL_get_shutdown(ssl_->ssl) & SSL_RECEIVED_SHUTDOWN) == 0;
}

bool TlsStream::bytesWaiting() {
  std::lock_guard lock(sslMu_);
  const SocketBioState& bio = ssl_->bio;
  return !ssl_->closing && (bio.stagedStart < bio.stagedEnd || SSL_has_pending(ssl_->ssl) == 1);
}

Result<void> TlsStream::receiveForLibrary() {
  std::span<char> stage;
  {
    std::lock_guard lock(sslMu_);
    SocketBioState& bio = ssl_->bio;
    if (!bio.staged) bio.staged = std::make_unique_for_overwrite<char[]>(kStagedBytes);
    stage = std::span(bio.staged.get(), kStagedBytes);
  }
  // Outside the lock, so that writers go on while this sleeps; the library reads the stage only
  // once it holds bytes, and only this reader fills it.
  const size_t n = TRY(conn_->socket().receiveWaiting(stage, conn_->socket().readDeadline()));
  std::lock_guard lock(sslMu_);
  ssl_->bio.stagedStart = 0;
  ssl_->bio.stagedEnd = n;
  ssl_->bio.drained = n < stage.size();
  return ok();
}

void TlsStream::receiveAhead() {
  std::lock_guard reading(readMu_);
  if (ahead_ && ahead_->active()) return;
  {
    std::lock_guard lock(sslMu_);
    ssl_->bio.ahead = nullptr;
  }
  ahead_ = std::make_unique<ReceiveAhead>(conn_->socket());
  std::lock_guard lock(sslMu_);
  ssl_->bio.ahead = ahead_.get();
}

void TlsStream::stopReceivingAhead() {
  std::lock_guard reading(readMu_);
  if (ahead_) ahead_->stop();
}

Result<size_t> TlsStream::readAhead(const Context& ctx, std::span<char> buf) {
  for (;;) {
    size_t n = 0;
    Step<void> step = ({
      // Keeps the descriptor while the library may write on it.
      Socket::Use use = TRY(conn_->socket().use());
      attempt("read", [&](SSL* ssl) { return SSL_read_ex(ssl, buf.data(), buf.size(), &n); });
    });
    if (auto* done = std::get_if<Result<void>>(&step)) {
      TRY(*done);
      return n;
    }
    if (std::get<Want>(step) == Want::write) {
      TRY(conn_->socket().wait(ctx, Want::write, conn_->socket().writeDeadline()));
    } else if (ahead_->active()) {
      TRY(ahead_->waitForBytes(conn_->socket().readDeadline()));
    } else {
      TRY(conn_->socket().wait(ctx, Want::read, conn_->socket().readDeadline()));
    }
  }
}

Result<size_t> TlsStream::read(const Context& ctx, std::span<char> buf) {
  if (buf.empty()) return 0;
  std::lock_guard reading(readMu_);
  if (ahead_ && ahead_->active()) return readAhead(ctx, buf);
  // A stream of small records, one at a time, would otherwise make a receive that only finds
  // nothing before every wait: one system call in three. A read that only close() and its
  // deadline end sleeps in the receive itself: one system call per record.
  if (mustWaitToRead()) {
    if (&ctx == &noContext()) {
      TRY(receiveForLibrary());
    } else {
      TRY(conn_->socket().wait(ctx, Want::read, conn_->socket().readDeadline()));
    }
  }
  size_t n = 0;
  TRY(run(ctx, conn_->socket().readDeadline(), "read",
          [&](SSL* ssl) { return SSL_read_ex(ssl, buf.data(), buf.size(), &n); }));
  return n;
}

Result<void> TlsStream::write(const Context& ctx, std::string_view data) {
  std::lock_guard lock(writeMu_);
  while (!data.empty()) {
    size_t n = 0;
    // Where the records not yet made start; kept across the library's retries of this write.
    const char* upcoming = data.size() > kRecordData ? data.data() + kRecordData : nullptr;
    TRY(run(ctx, conn_->socket().writeDeadline(), "write", [&](SSL* ssl) {
      SocketBioState& bio = ssl_->bio;
      bio.upcoming = upcoming;
      bio.upcomingEnd = data.data() + data.size();
      const int rc = SSL_write_ex(ssl, data.data(), data.size(), &n);
      upcoming = std::exchange(bio.upcoming, nullptr);
      return rc;
    }));
    if (n == 0) return unexpectedEndOfStream();
    data.remove_prefix(n);
  }
  // The last records may still wait in the socket's batch.
  return conn_->socket().run<void>(ctx, conn_->socket().writeDeadline(), [&](int) -> Step<void> {
    std::lock_guard lock(sslMu_);
    if (ssl_->closing) return Result<void>(Error::of(kClosed));
    ssl_->bio.lastErrno = 0;
    if (BIO_flush(SSL_get_wbio(ssl_->ssl)) > 0) return ok();
    const int errnum = ssl_->bio.lastErrno;
    if (sys::retryLater(errnum)) return Want::write;
    return Result<void>(Error::fromErrno("write", errnum));
  });
}

Result<bool> TlsStream::writeWithoutWaiting(std::string_view data) {
  if (data.size() > kMaxWriteWithoutWaiting) return Error("write without waiting: too many bytes");
  std::unique_lock writing(writeMu_, std::try_to_lock);
  if (!writing) return Error("write without waiting: another write runs");
  std::lock_guard lock(sslMu_);
  if (ssl_->closing) return Error::of(kClosed);
  SocketBioState& bio = ssl_->bio;
  // Only behind an empty batch is there always room for the records: the library is never
  // left with a half-written record to retry.
  if (bio.batchStart != bio.batchEnd) return Error("write without waiting: earlier bytes wait for the socket");
  if (ERR_peek_error() != 0) ERR_clear_error();
  bio.lastErrno = 0;
  size_t n = 0;
  const Step<void> written = outcome(SSL_write_ex(ssl_->ssl, data.data(), data.size(), &n), "write");
  if (std::holds_alternative<Want>(written)) return Error("write without waiting: the library asked to wait");
  TRY(std::get<Result<void>>(written));
  if (n != data.size()) return unexpectedEndOfStream();
  if (sendBatch(SSL_get_wbio(ssl_->ssl), bio)) return true;
  if (sys::retryLater(bio.lastErrno)) return false;  // the rest goes with the next write
  return Error::fromErrno("write", bio.lastErrno);
}

bool TlsStream::holdsUnsent() {
  std::lock_guard lock(sslMu_);
  return ssl_->bio.batchStart != ssl_->bio.batchEnd;
}

void TlsStream::close() {
  {
    std::lock_guard lock(sslMu_);
    if (!ssl_->closing) {
      ssl_->closing = true;
      if (auto use = conn_->socket().use()) {
        // close_notify only when it goes out at once; a full buffer is not waited for.
        ERR_clear_error();
        SSL_shutdown(ssl_->ssl);
        (void)BIO_flush(SSL_get_wbio(ssl_->ssl));
        ERR_clear_error();
      }
    }
  }
  conn_->close();
}

Result<std::string> TlsStream::exportKeyingMaterial(std::string_view label, std::string_view context, size_t length) {
  std::lock_guard lock(sslMu_);
  if (ssl_->closing) return Error::of(kClosed);
  std::string out(length, '\0');
  ERR_clear_error();
  if (SSL_export_keying_material(ssl_->ssl, reinterpret_cast<unsigned char*>(out.data()), length, label.data(),
                                 label.size(), reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                                 1) != 1) {
    return takeOpenSslError("export keying material");
  }
  return out;
}

}  // namespace vrel::net
