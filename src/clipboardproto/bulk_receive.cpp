#include "auth/proof.h"
#include "base/utf8_path.h"
#include "base/crypto.h"
#include "base/fd.h"
#include "base/throughput_work.h"
#include "base/files.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "clipboardproto/manifest_rules.h"
#include "clipboardproto/pacer.h"
#include "clipboardproto/side_worker.h"
#include "clipboardproto/slot_ring.h"
#include "clipboardproto/staging.h"

namespace vrel::clipboardproto {

namespace {

Error fail(std::string_view text) { return Error(std::string(text)); }

Wire answer(std::string_view type, const Result<void>& verdict) {
  return Wire{.Type = std::string(type),
              .Accepted = verdict.has_value(),
              .Reason = verdict ? std::string() : verdict.error().text()};
}

// Fills `block` from the connection. Reads without a context sleep in the receive itself instead
// of waiting for the socket before each one; the end of the context closes the connection, which
// wakes them, and the read deadline still bounds them.
Result<void> readFull(net::Conn& conn, std::span<char> block) {
  for (size_t got = 0; got < block.size();) {
    auto n = conn.read(block.subspan(got));
    if (!n) return got > 0 && n.error().is(kEndOfStream) ? Error::of(kEndOfStream, "unexpected EOF") : n.error();
    got += *n;
  }
  return ok();
}

class FileReceiver {
 public:
  FileReceiver(const Context& ctx, net::Conn& conn, const Manifest& manifest, const StagingFolder& staging,
               const BulkOptions& options)
      : ctx_(ctx),
        conn_(conn),
        manifest_(manifest),
        staging_(staging),
        options_(options),
        pacer_(options, ctx.clock()) {}

  Result<void> receiveAll() {
    for (const Entry& entry : manifest_.Entries) {
      if (auto e = ctx_.err()) return *std::move(e);
      const std::string target = pathInFolder(staging_.path(), entry.Path);
      if (entry.Directory) {
        TRY(makeFolder(target, 0700));
      } else {
        TRY(receiveFile(entry, target));
      }
    }
    return ok();
  }

 private:
  Result<void> receiveFile(const Entry& entry, const std::string& target) {
    std::string part;
    UniqueFd fd = TRY(staging_.createPart(part));
    const Result<void> received = receiveContent(fd.get(), part, entry.Size);
    const Result<void> closed = closeFile(fd, part);
    TRY(received);
    TRY(closed);

    std::string digest(kSha256Bytes, '\0');
    readDeadline();
    TRY(readFull(conn_, digest));
    if (!constantTimeEqual(digest, digest_.finish())) return fail(kErrIntegrity);
    return renameNoReplace(part, target);
  }

  // One worker digests and another writes what the connection has brought while it reads on.
  Result<void> receiveContent(int fd, const std::string& part, std::int64_t size) {
    if (size == 0) return ok();  // no thread to wake for an empty file
    ring_.start(size);
    digester_.submit([&] {
      const ThroughputWork bulk;
      ring_.use(SlotRing::User::First, [&](std::string_view slot) {
        digest_.update(slot);
        return ok();
      });
      return ok();
    });
    writer_.submit([&] {
      const ThroughputWork bulk;
      ring_.use(SlotRing::User::Second, [&](std::string_view slot) { return writeAll(fd, part, slot); });
      return ok();
    });
    {
      const ThroughputWork bulk;
      ring_.fill([&](std::span<char> slot) { return receiveBlocks(slot); });
    }
    (void)writer_.drain();  // the file stays open until its last write
    (void)digester_.drain();
    return ring_.outcome();
  }

  Result<void> receiveBlocks(std::span<char> data) {
    for (size_t at = 0; at < data.size(); at += chunkSize) {
      if (auto e = ctx_.err()) return *std::move(e);
      const std::span<char> block = data.subspan(at, std::min(chunkSize, data.size() - at));
      readDeadline();
      TRY(readFull(conn_, block));
      received_ += static_cast<std::int64_t>(block.size());
      if (options_.Progress) options_.Progress(received_, manifest_.Total);
      TRY(pacer_.wait(ctx_, static_cast<std::int64_t>(block.size())));
    }
    return ok();
  }

  void readDeadline() { conn_.setReadDeadline(Deadline::after(systemClock(), options_.Deadlines.ReceiveBlock)); }

  const Context& ctx_;
  net::Conn& conn_;
  const Manifest& manifest_;
  const StagingFolder& staging_;
  const BulkOptions& options_;
  BulkPacer pacer_;
  SlotRing ring_;
  Sha256 digest_;
  std::int64_t received_ = 0;
  SideWorker digester_;
  SideWorker writer_;
};

}  // namespace

Result<void> ReceiveBulk(const Context& ctx, net::Conn& conn, std::string_view secret, std::string_view serverID,
                         const std::string& cache, const BulkOptions& given, const AcceptFunc& accept,
                         const ApplyFunc& apply) {
  const BulkOptions options = limits(given);
  if (secret.size() != auth::kSecretSize || serverID.size() != auth::kServerIdSize) {
    return fail(kErrBulkCredentials);
  }
  TRY(verifyBulkTLS(conn));
  const CancelCallback closeOnCancel = ctx.onDone([&conn] { conn.close(); });
  conn.setDeadline(Deadline::after(systemClock(), options.Deadlines.Opening));
  lanline::LineConn lines = openLines(conn, ctx);
  TRY(authenticateServer(lines, secret, serverID));

  const Wire offer = TRY(read(lines));
  if (offer.Type != kTypeManifest || !offer.Manifest) return fail(kErrManifestRequired);
  const Manifest& manifest = *offer.Manifest;
  Result<void> verdict = ValidateManifest(manifest, options.MaxBytes);
  if (verdict && accept) verdict = accept(manifest);
  if (!verdict) {
    (void)write(lines, answer(kTypeReady, verdict));
    return verdict.error();
  }

  StagingFolder staging = TRY(StagingFolder::create(cache));
  TRY(write(lines, answer(kTypeReady, ok())));
  conn.setDeadline(Deadline::never());
  conn.receiveAhead();
  const Result<void> files = FileReceiver(ctx, conn, manifest, staging, options).receiveAll();
  conn.stopReceivingAhead();
  // Cancelling closes the connection; say why it was closed.
  if (auto e = ctx.err()) return *std::move(e);
  TRY(files);

  Received received{.Manifest = manifest, .Directory = TRY(staging.commit())};
  for (const std::string& root : rootsAsEntries(manifest)) received.Paths.push_back(pathInFolder(received.Directory, root));
  const Result<void> applied = apply ? apply(ctx, received) : ok();
  const Result<void> replied = write(lines, answer(kTypeResult, applied));
  if (!applied) return applied.error();
  return replied;
}

}  // namespace vrel::clipboardproto
