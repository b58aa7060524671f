// Loopback TLS for the receiver tests: certificates for both computers, and a listener on
// 127.0.0.1 whose first connection a Session serves on its own thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "identity/certificate.h"
#include "mousereceiver/session.h"
#include "net/tcp.h"
#include "net/tls.h"

namespace vrel::mousereceiver::testing {

inline const std::string kSecret(32, '\x5a');

struct Computer {
  std::string der;
  net::TlsCertificate certificate;
};

inline Computer makeComputer(const std::string& name) {
  auto parts = identity::createCertificate(name, systemClock().wallNow()).value();
  return {parts.der, net::TlsCertificate::fromDer({parts.der}, parts.keyPkcs8).value()};
}

inline const Computer& receiverComputer() {
  static const Computer computer = makeComputer("Receiver");
  return computer;
}
inline const Computer& senderComputer() {
  static const Computer computer = makeComputer("Sender");
  return computer;
}
// What the node passes as its server id: the first 16 bytes of its certificate's fingerprint.
inline std::string receiverServerID() { return sha256(receiverComputer().der).substr(0, 16); }

class LoopbackReceiver {
 public:
  // Picks the connection the session serves; the stream itself by default.
  using ServeOn = std::function<net::Conn&(net::TlsStream&)>;

  LoopbackReceiver(Session& session, std::vector<std::string> protocols, ServeOn serveOn = {})
      : listener_(net::TcpListener::listen("127.0.0.1:0").value()), cancel_(Context::background()) {
    thread_ = std::thread([this, &session, protocols = std::move(protocols), serveOn = std::move(serveOn)] {
      auto tcp = listener_->accept(net::noContext());
      if (!tcp) return;
      net::TlsServerConfig config{.certificate = receiverComputer().certificate,
                                  .protocols = protocols,
                                  .verifyPeer = {},
                                  .handshakeTimeout = 5s};
      auto stream = net::TlsStream::server(net::noContext(), std::move(*tcp), config);
      if (!stream) {
        result_ = stream.error();
        return;
      }
      net::Conn& conn = serveOn ? serveOn(**stream) : **stream;
      result_ = session.Handle(cancel_.context(), conn);
    });
  }
  ~LoopbackReceiver() { stop(); }

  std::string address() const { return listener_->address().toString(); }
  void cancel() { cancel_.cancel(); }
  // Waits for the session to end and returns what Handle returned.
  Error wait() {
    stop();
    if (!result_) return Error("the receiver served no connection");
    return *result_;
  }

 private:
  void stop() {
    listener_->close();
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<net::TcpListener> listener_;
  CancelSource cancel_;
  std::thread thread_;
  std::optional<Error> result_;
};

// This computer's end of a pinned live input connection to `address`, offering `protocols`.
inline std::unique_ptr<net::TlsStream> dialReceiver(const std::string& address, std::vector<std::string> protocols) {
  auto tcp = net::TcpConnection::dial(Context::background(), address, {.timeout = 5s});
  EXPECT_TRUE(tcp) << tcp.error().text();
  if (!tcp) return nullptr;
  net::TlsClientConfig config{.certificate = senderComputer().certificate,
                              .protocols = std::move(protocols),
                              .verifyPeer = [](const std::vector<std::string>&) -> Result<void> { return ok(); },
                              .handshakeTimeout = 5s};
  auto stream = net::TlsStream::client(Context::background(), std::move(*tcp), config);
  EXPECT_TRUE(stream) << stream.error().text();
  return stream ? std::move(*stream) : nullptr;
}

}  // namespace vrel::mousereceiver::testing
