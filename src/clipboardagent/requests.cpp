// The agent's requests, each answered by exactly one reply.
#include "base/encoding.h"
#include "base/utf8.h"
#include "clipboardagent/agent_loop.h"

namespace vrel::clipboardagent {
namespace {

// "image_b64" longer than this cannot decode to 64 MiB or less.
constexpr size_t kMaxImageB64 = 89'478'493;
constexpr size_t kMaxImageBytes = 67'108'864;

Response okReply() {
  Response r;
  r.ok = true;
  return r;
}

// The node places its write at the number the write left, never at a copy made since.
Response writtenReply(win::DWORD sequence) {
  Response r = okReply();
  r.sequence = sequence;
  return r;
}

Response refusal(std::string_view reason) {
  Response r;
  r.reason = reason;
  return r;
}

}  // namespace

Response Agent::handle(Command& c, bool& quit) {
  if (c.command == kPing) return okReply();
  if (c.command == kConfigureDiagnostics) {
    tracer_.setEnabled(c.diagnostics);
    return okReply();
  }
  if (c.command == kConfigureFilePrompt) {
    if (auto switched = prompt_->configure(c.renamePrompt); !switched) return refusal(switched.error().cleaned());
    return okReply();
  }
  if (c.command == kWriteText) return writeText(c);
  if (c.command == kWriteFiles) return writeFiles(c);
  if (c.command == kWriteImageData) return writeImageData(c);
  if (c.command == kDiscardPending) {
    // What is on the clipboard now will never be reported.
    lastSequence_ = sequenceNumber();
    return okReply();
  }
  if (c.command == kQuit) {
    quit = true;
    return okReply();
  }
  return refusal(kUnknownCommand);
}

std::optional<Response> Agent::beforeWrite(const Command& c, std::optional<uint64_t>& expected) {
  (void)keepExportFolder();
  // A copy that the poll has not seen yet is reported first: written over, it would be lost.
  const bool pending = reportPending();
  if (!c.expectedSequence) return std::nullopt;
  // The content the node counted on is gone: the person's newer copy stays.
  if (pending || !unchangedSince(*c.expectedSequence)) return refusal(kSequenceChanged);
  expected = sequenceNumber();
  return std::nullopt;
}

Response Agent::writeText(Command& c) {
  std::string& text = c.textB64;
  if (!base64::decodeRawInPlace(text) || text.size() > kMaxTextBytes || !utf8::valid(text)) {
    return refusal(kInvalidText);
  }
  std::optional<uint64_t> expected;
  if (auto refused = beforeWrite(c, expected)) return *refused;
  auto alternative = fileAlternative_->prepare({}, textFileBytes(text), kTextFileName);
  if (!alternative) return refusal(alternative.error().cleaned());
  auto written = access_->writeClipboard(
      text, c.marker, [&] { return fileAlternative_->publish(alternative->handles()); }, expected);
  if (written) alternative->succeeded(*written);
  // The clipboard is closed: the generated file is settled now.
  alternative->settle();
  if (!written) return refusal(written.error().cleaned());
  // The agent's own write is not reported as a copy; one made after it, even while the
  // generated file was settled, is.
  lastSequence_ = *written;
  return writtenReply(*written);
}

Response Agent::writeFiles(const Command& c) {
  std::optional<uint64_t> expected;
  if (auto refused = beforeWrite(c, expected)) return *refused;
  auto written = bulk_->write(c.kind, c.paths, {}, c.marker, expected);
  if (!written) return refusal(written.error().cleaned());
  lastSequence_ = *written;
  return writtenReply(*written);
}

Response Agent::writeImageData(Command& c) {
  if (c.imageB64.size() > kMaxImageB64) return refusal(kHistoricalImageTooLarge);
  std::string& bytes = c.imageB64;
  if (!base64::decodeRawInPlace(bytes) || bytes.empty() || bytes.size() > kMaxImageBytes) {
    return refusal(kHistoricalImageInvalid);
  }
  std::optional<uint64_t> expected;
  if (auto refused = beforeWrite(c, expected)) return *refused;
  auto written = bulk_->write(kKindImage, {}, bytes, {}, std::nullopt);
  if (!written) return refusal(written.error().cleaned());
  lastSequence_ = *written;
  return writtenReply(*written);
}

}  // namespace vrel::clipboardagent
