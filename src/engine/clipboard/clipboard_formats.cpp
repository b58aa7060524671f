#include "engine/clipboard/clipboard_formats.h"

#include <algorithm>

#include "base/json_decode.h"
#include "base/utf8_path.h"
#include "clipboardformats/bundle_files.h"
#include "engine/engine.h"
#include "engine/keyboard/keyboard_device.h"
#include "engine/transfer/peer_dial.h"

namespace vrel::engine {
namespace {

struct FormatsFlag {
  bool clipboardFormats = false;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, FormatsFlag& f) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("clipboard_formats", f.clipboardFormats));
  return ok();  // the keyboard beside it is not read here
}

clipboardadapter::Event asText(const clipboardadapter::Event& event, std::string text) {
  clipboardadapter::Event result = event;
  result.Kind = std::string(clipboardadapter::kKindText);
  result.Paths.clear();
  result.Text = std::move(text);
  return result;
}

}  // namespace

Result<bool> takesClipboardFormats(std::string_view replyData) {
  const FormatsFlag flag = TRY(json::decode<FormatsFlag>(replyData, kKeyboardReplyMode));
  return flag.clipboardFormats;
}

Result<clipboardadapter::Event> clipboardLegacyFallback(const clipboardadapter::Event& event) {
  const clipboardformats::Bundle bundle = TRY(clipboardformats::Load(event.Paths));
  const auto plain = bundle.find("text.txt");
  const bool hasPlain = plain != bundle.end() && !plain->second.empty();
  if (hasPlain && (bundle.contains("text.rtf") || bundle.contains("text.html"))) return asText(event, plain->second);
  if (bundle.contains("image.png")) {
    const auto image = std::ranges::find_if(
        event.Paths, [](const std::string& path) { return utf8Path(path).filename() == "image.png"; });
    if (image != event.Paths.end()) {
      clipboardadapter::Event result = event;
      result.Kind = std::string(clipboardadapter::kKindImage);
      result.Paths = {*image};
      return result;
    }
  }
  if (hasPlain) return asText(event, plain->second);
  return Error(std::string(kErrNoCompatibleFormat));
}

Result<clipboardadapter::Event> Engine::clipboardEventForPeer(const Context& ctx, std::string_view peerID,
                                                              const clipboardadapter::Event& event) {
  auto asked = sendRemoteSyncContext(ctx, peerID, command::Request{.Type = std::string(kKeyboardInfo)});
  // A question only: asked again as a send would be.
  if (!asked) return notReached(asked.error());
  const command::Response& response = *asked;
  if (!response.Accepted) return Error(std::string(kErrPeerUnavailable));
  if (TRY(takesClipboardFormats(response.Data))) return event;
  return clipboardLegacyFallback(event);
}

}  // namespace vrel::engine
