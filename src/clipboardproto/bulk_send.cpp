#include "auth/proof.h"
#include "base/crypto.h"
#include "base/fd.h"
#include "base/throughput_work.h"
#include "base/files.h"
#include "base/tree_files.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "clipboardproto/manifest_rules.h"
#include "clipboardproto/pacer.h"
#include "clipboardproto/side_worker.h"
#include "clipboardproto/slot_ring.h"
#include "clipboardproto/source_tree.h"
#include "lanline/peer_text.h"

namespace vrel::clipboardproto {

namespace {

Error fail(std::string_view text) { return Error(std::string(text)); }

// The receiver's answer: `type` with "accepted" true, else `refusal` and the peer's reason.
Result<void> expectAccepted(lanline::LineConn& lines, std::string_view type, std::string_view refusal) {
  const Wire answer = TRY(read(lines));
  if (answer.Type == type && answer.Accepted == true) return ok();
  return Error(std::string(refusal) + lanline::cleanPeerReason(answer.Reason));
}

// Fills `block` from the file; a file that ends first fails.
Result<void> readFull(Reader& file, std::span<char> block) {
  while (!block.empty()) {
    auto n = file.read(block);
    if (!n) return n.error().is(kEndOfStream) ? Error::of(kEndOfStream, "unexpected EOF") : n.error();
    block = block.subspan(*n);
  }
  return ok();
}

class FileSender {
 public:
  FileSender(const Context& ctx, net::Conn& conn, const Source& source, const BulkOptions& options)
      : ctx_(ctx), conn_(conn), source_(source), options_(options), pacer_(options, ctx.clock()), tree_(source) {}

  Result<void> sendAll() {
    const std::vector<Entry>& entries = source_.Manifest.Entries;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (auto e = ctx_.err()) return *std::move(e);
      if (!entries[i].Directory) TRY(sendFile(entries[i], source_.Paths[i]));
    }
    return ok();
  }

 private:
  Result<void> sendFile(const Entry& entry, const std::string& path) {
    const SourceTree::Place place = TRY(tree_.locate(entry.Path, kErrSourceChanged));
    auto inspected = place.folder->entryIdentity(place.name);
    if (!inspected) return Error::file("lstat", path, inspected.error());
    if (inspected->kind != PathKind::kRegular || inspected->size != static_cast<uint64_t>(entry.Size)) {
      return fail(kErrSourceChanged);
    }

    auto fd = place.folder->openForReading(place.name);
    if (!fd) return Error::file("open", path, fd.error());
    auto opened = identityOf(fd->get());
    if (!opened || !opened->sameFile(*inspected)) return fail(kErrSourceReplaced);

    const Result<void> sent = sendContent(fd->get(), entry.Size, path);
    auto after = identityOf(fd->get());
    const bool unchanged = after && after->size == inspected->size && after->modified == inspected->modified;
    fd->reset();
    TRY(sent);
    if (!unchanged) return fail(kErrSourceModified);

    conn_.setWriteDeadline(Deadline::after(systemClock(), options_.Deadlines.SendBlock));
    return conn_.write(ctx_, digest_.finish());
  }

  // One worker reads the file ahead and another digests it while the connection sends.
  Result<void> sendContent(int fd, std::int64_t size, const std::string& path) {
    if (size == 0) return ok();  // no thread to wake for an empty file
    ring_.start(size);
    reader_.submit([&] {
      const ThroughputWork bulk;
      FdReader file(fd, path);
      ring_.fill([&](std::span<char> slot) { return readFull(file, slot); });
      return ok();
    });
    digester_.submit([&] {
      const ThroughputWork bulk;
      ring_.use(SlotRing::User::First, [&](std::string_view slot) {
        digest_.update(slot);
        return ok();
      });
      return ok();
    });
    {
      const ThroughputWork bulk;
      ring_.use(SlotRing::User::Second, [&](std::string_view slot) { return sendBlocks(slot); });
    }
    (void)reader_.drain();  // the file stays open until its last read
    (void)digester_.drain();
    return ring_.outcome();
  }

  Result<void> sendBlocks(std::string_view data) {
    for (size_t at = 0; at < data.size(); at += chunkSize) {
      if (auto e = ctx_.err()) return *std::move(e);
      const std::string_view block = data.substr(at, chunkSize);
      conn_.setWriteDeadline(Deadline::after(systemClock(), options_.Deadlines.SendBlock));
      TRY(conn_.write(ctx_, block));
      sent_ += static_cast<std::int64_t>(block.size());
      if (options_.Progress) options_.Progress(sent_, source_.Manifest.Total);
      TRY(pacer_.wait(ctx_, static_cast<std::int64_t>(block.size())));
    }
    return ok();
  }

  const Context& ctx_;
  net::Conn& conn_;
  const Source& source_;
  const BulkOptions& options_;
  BulkPacer pacer_;
  SourceTree tree_;
  SlotRing ring_;
  Sha256 digest_;
  std::int64_t sent_ = 0;
  SideWorker reader_;
  SideWorker digester_;
};

}  // namespace

Result<void> SendBulk(const Context& ctx, net::Conn& conn, std::string_view secret, const Source& source,
                      const BulkOptions& given) {
  const BulkOptions options = limits(given);
  if (secret.size() != auth::kSecretSize) return fail(kErrBulkSecret);
  TRY(ValidateManifest(source.Manifest, options.MaxBytes));
  if (source.Paths.size() != source.Manifest.Entries.size()) return fail(kErrSourcePaths);
  TRY(verifyBulkTLS(conn));
  const CancelCallback closeOnCancel = ctx.onDone([&conn] { conn.close(); });

  conn.setDeadline(Deadline::after(systemClock(), options.Deadlines.Opening));
  lanline::LineConn lines = openLines(conn, ctx);
  TRY(authenticateClient(conn, lines, secret));
  TRY(write(lines, Wire{.Manifest = source.Manifest, .Type = std::string(kTypeManifest)}));
  TRY(expectAccepted(lines, kTypeReady, kErrReceiverRejected));
  conn.setDeadline(Deadline::never());

  TRY(FileSender(ctx, conn, source, options).sendAll());

  conn.setReadDeadline(Deadline::after(systemClock(), options.Deadlines.Result));
  return expectAccepted(lines, kTypeResult, kErrTransferRejected);
}

}  // namespace vrel::clipboardproto
