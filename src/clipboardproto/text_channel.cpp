#include "clipboardproto/text_channel.h"

#include "auth/proof.h"
#include "base/encoding.h"
#include "base/utf8.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "lanline/peer_text.h"
#include "unicode/unicode.h"

namespace vrel::clipboardproto {

namespace {

// The "update" frame but its text, which goes out in Base64 as the frame is sent.
Wire updateFrame(const Update& u, bool sequenced) {
  return Wire{.Type = std::string(kTypeUpdate),
              .Origin = unicode::toLower(u.Origin),
              .Revision = u.Revision,
              .Sequence = sequenced ? u.Sequence : 0,
              .Hash = unicode::toLower(u.Hash),
              .Bytes = static_cast<std::int64_t>(u.Text.size())};
}

Wire resultFrame(bool accepted, std::string_view reason = {}) {
  return Wire{.Type = std::string(kTypeResult),
              .Accepted = accepted,
              .Reason = std::string(utf8::cutToCodePoints(reason, kMaxResultReasonCodePoints))};
}

// Takes the frame's Base64 and decodes it where it lies: the text keeps that memory, and the
// handler's buffers of megabytes find no second copy beside it.
Result<std::string> takeText(Wire& f) {
  std::string text = std::move(f.TextB64);
  if (!base64::decodeRawInPlace(text) || static_cast<std::int64_t>(text.size()) != f.Bytes ||
      text.size() > MaxTextBytes || !utf8::valid(text)) {
    return Error(std::string(kErrTextPayload));
  }
  return text;
}

// The frame's verdict on the update that the client sent.
Result<void> verdict(const Wire& f) {
  if (f.Type != kTypeResult || !f.Accepted) return Error(std::string(kErrInvalidResult));
  if (*f.Accepted) return ok();
  if (f.Reason.empty()) return Error(std::string(kErrUpdateRejected));
  // The reason goes on to events and logs: a peer's text is cut and cleaned first.
  return Error(lanline::cleanPeerReason(f.Reason));
}

}  // namespace

Result<void> Client(const Context& ctx, net::Conn& conn, std::string_view secret, const Update& update) {
  if (secret.size() != auth::kSecretSize) return Error(std::string(kErrSecretSize));
  TRY(ValidateUpdate(update));
  const bool sequenced = TRY(verifyTLS(conn)) == kSequencedTextProtocol;
  if (sequenced && update.Sequence == 0) return Error(std::string(kErrZeroSequence));
  lanline::LineConn lines = openLines(conn, ctx);
  TRY(authenticateClient(conn, lines, secret));

  TRY(writeWithText(lines, updateFrame(update, sequenced), update.Text));
  const Wire answer = TRY(read(lines));
  return verdict(answer);
}

Result<void> Server(const Context& ctx, net::Conn& conn, std::string_view secret, std::string_view serverID,
                    const Handler& handler) {
  if (secret.size() != auth::kSecretSize || serverID.size() != auth::kServerIdSize) {
    return Error(std::string(kErrServerMaterial));
  }
  if (!handler) return Error(std::string(kErrHandlerRequired));
  const bool sequenced = TRY(verifyTLS(conn)) == kSequencedTextProtocol;
  lanline::LineConn lines = openLines(conn, ctx);
  TRY(authenticateServer(lines, secret, serverID));

  Wire incoming = TRY(read(lines));
  if (incoming.Type != kTypeUpdate) return Error(std::string(kErrUpdateOnly));
  // The first channel's frame has no such key.
  if (!sequenced && incoming.Sequence != 0) return Error(std::string(kErrInvalidFrame));

  // A refusal of the payload is answered when possible; the refusal is the result either way.
  auto text = takeText(incoming);
  if (!text) {
    (void)write(lines, resultFrame(false, text.error().text()));
    return text.error();
  }
  const Update update{.Origin = unicode::toLower(incoming.Origin),
                      .Revision = incoming.Revision,
                      .Hash = unicode::toLower(incoming.Hash),
                      .Text = std::move(*text),
                      .Sequence = incoming.Sequence};
  Result<void> valid = ValidateUpdate(update);
  if (valid && sequenced && update.Sequence == 0) valid = Error(std::string(kErrZeroSequence));
  if (!valid) {
    (void)write(lines, resultFrame(false, valid.error().text()));
    return valid.error();
  }

  const Result<void> handled = handler(ctx, update);
  TRY(write(lines, handled ? resultFrame(true) : resultFrame(false, handled.error().text())));
  return handled;
}

}  // namespace vrel::clipboardproto
