// Two engines sharing, alpha driving beta, for the tests of what beta receives on the bulk
// channels: beta's free disk space is the test's, and the test can also play alpha's side of a
// bulk channel by hand (its identity, its pair secret) to offer beta any manifest.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/bulk_testing.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "engine/clipboard/shared_clipboards_test_support.h"
#include "identity/pinning.h"
#include "net/tcp.h"
#include "net/tls.h"

namespace vrel::engine::testing {

inline int64_t integerOf(const Event& e, std::string_view key) {
  const json::Value* v = ev::find(e, key);
  return v != nullptr ? std::stoll(v->numberLiteral()) : -1;
}

// One "clipboard_transfer" event as the tests compare it.
struct Shown {
  std::string status;
  int64_t done = 0, total = 0;
  std::string message;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.status << " " << s.done << "/" << s.total << " " << s.message;
  }
};

inline bool transferEnded(const Event& e, std::string_view id) {
  const std::string status = textOf(e, "status");
  return nameOf(e) == "clipboard_transfer" && textOf(e, "id") == id &&
         (status == "completed" || status == "cancelled" || status == "failed");
}

// A bulk channel to beta opened as alpha, its manifest offered, beta's "ready" read; the
// connection stays open until the object goes.
struct Offer {
  std::unique_ptr<net::TlsStream> conn;
  std::unique_ptr<lanline::LineConn> lines;  // not movable itself
  Result<clipboardproto::Wire> ready = Error("not offered");
};

class BulkReceivers : public SharedClipboards {
 protected:
  void shareForReceiving(const std::function<void(Config&, Config&)>& configure = {}) {
    share([&](Config& a, Config& b) {
      b.testFreeDiskBytes = [this](const std::string&) -> Result<uint64_t> { return freeB.load(); };
      b.testApplyLockWait = 300ms;
      if (configure) configure(a, b);
    });
  }

  std::filesystem::path betaFolder(std::string_view name) const { return root / "beta" / std::string(name); }

  // The events of one transfer on one side once it has ended.
  std::vector<Shown> transferOf(testing::EventLog& log, const std::string& id, size_t from = 0) {
    // Generous: a drop of thousands of files under a sanitizer on a loaded machine takes long.
    EXPECT_GE(log.waitFor([&](const Event& e) { return transferEnded(e, id); }, 60s, from), 0)
        << "transfer " << id << " never ended" << dumpEvents(log);
    std::vector<Shown> shown;
    for (const Event& e : log.events()) {
      if (nameOf(e) != "clipboard_transfer" || textOf(e, "id") != id) continue;
      shown.push_back({textOf(e, "status"), integerOf(e, "bytes_done"), integerOf(e, "bytes_total"),
                       textOf(e, "message")});
    }
    return shown;
  }
  static std::string dumpEvents(testing::EventLog& log) {
    std::string all;
    for (const Event& e : log.events()) all += "\n" + json::encode(e).value_or("?");
    return all;
  }
  bool anyEventOf(testing::EventLog& log, const std::string& id) {
    for (const Event& e : log.events()) {
      if (textOf(e, "id") == id) return true;
    }
    return false;
  }

  Result<std::unique_ptr<net::TlsStream>> dialBetaAsAlpha(std::string_view protocol) {
    const Context ctx = Context::background();
    const net::TlsClientConfig tls = TRY(identity::ClientTLSConfig(alpha->identity(), beta->identity().Fingerprint,
                                                                   protocol));
    auto tcp = TRY(net::TcpConnection::dial(ctx, beta->listenAddress()->toString(), {.timeout = 4s}));
    return net::TlsStream::client(ctx, std::move(tcp), tls);
  }
  // Offers `manifest` on `protocol` and reads beta's answer.
  Offer offer(std::string_view protocol, const clipboardproto::Manifest& manifest) {
    Offer o;
    auto conn = dialBetaAsAlpha(protocol);
    if (!conn) {
      o.ready = conn.error();
      return o;
    }
    o.conn = std::move(*conn);
    o.conn->setReadDeadline(Deadline::after(systemClock(), 10s));
    o.lines.reset(new lanline::LineConn(clipboardproto::openLines(*o.conn, Context::background())));
    if (auto proven = clipboardproto::authenticateClient(*o.conn, *o.lines, kPairedSecret); !proven) {
      o.ready = proven.error();
      return o;
    }
    clipboardproto::Wire frame;
    frame.Type = clipboardproto::kTypeManifest;
    frame.Manifest = manifest;
    if (auto sent = clipboardproto::write(*o.lines, frame); !sent) {
      o.ready = sent.error();
      return o;
    }
    o.ready = clipboardproto::read(*o.lines);
    return o;
  }
  // The refusal's reason, or "accepted".
  static std::string answerOf(const Offer& o) {
    if (!o.ready) return "no answer: " + o.ready.error().text();
    return o.ready->Accepted == true ? "accepted" : o.ready->Reason;
  }
  // Sends `source` to beta as alpha would, whole.
  Result<void> sendAsAlpha(std::string_view protocol, const clipboardproto::Source& source) {
    auto conn = TRY(dialBetaAsAlpha(protocol));
    auto sent = clipboardproto::SendBulk(Context::background(), *conn, kPairedSecret, source, {});
    conn->close();
    // The caller's assertion sees only that it failed.
    if (!sent) ADD_FAILURE() << "sending as alpha: " << sent.error().text();
    return sent;
  }
  // A source of alpha's with the files at `paths` under any revision.
  clipboardproto::Source sourceOf(const std::vector<std::string>& paths, uint64_t revision,
                                  std::string_view kind = "files") {
    auto source = clipboardproto::BuildSource(Context::background(), idA, revision, kind, paths, 0);
    EXPECT_TRUE(source) << source.error().text();
    return std::move(source).value();
  }
  std::string file(const std::string& name, size_t size, unsigned seed = 1) {
    const std::string path = (root / "copied" / name).string();
    clipboardproto::testing::writeFile(path, clipboardproto::testing::contentOf(size, seed));
    return path;
  }

  std::atomic<uint64_t> freeB{uint64_t{1} << 40};
};

}  // namespace vrel::engine::testing
