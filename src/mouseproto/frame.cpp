#include "mouseproto/frame.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "base/json.h"
#include "mouseproto/keys.h"
#include "mouseproto/plain_frame.h"

namespace vrel::mouseproto {

// Keys in the order of the record. Readers match them without regard to case; which spelling
// a frame may use is the key walk's business.
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Message& m) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("v", m.Version));
  TRY(r.field("type", m.Type));
  TRY(r.field("routed", m.Routed));
  TRY(r.field("client_nonce", m.ClientNonce));
  TRY(r.field("server_nonce", m.ServerNonce));
  TRY(r.field("server_id", m.ServerID));
  TRY(r.field("proof", m.Proof));
  TRY(r.field("return_edge", m.ReturnEdge));
  TRY(r.field("epoch", m.Epoch));
  TRY(r.field("seq", m.Seq));
  TRY(r.field("client_nanos", m.ClientNanos));
  TRY(r.field("cycle", m.Cycle));
  TRY(r.field("dx", m.DX));
  TRY(r.field("dy", m.DY));
  TRY(r.field("button", m.Button));
  TRY(r.field("key_usage", m.KeyUsage));
  TRY(r.field("down", m.Down));
  TRY(r.field("repeat", m.Repeat));
  TRY(r.field("text", m.Text));
  TRY(r.field("action", m.Action));
  TRY(r.field("vertical", m.Vertical));
  TRY(r.field("horizontal", m.Horizontal));
  TRY(r.field("y", m.Y));
  TRY(r.field("drag_id", m.DragID));
  TRY(r.field("screen_left", m.ScreenLeft));
  TRY(r.field("screen_top", m.ScreenTop));
  TRY(r.field("screen_width", m.ScreenWidth));
  TRY(r.field("screen_height", m.ScreenHeight));
  TRY(r.field("code", m.Code));
  TRY(r.field("detail", m.Detail));
  return r.finish();
}

void encodeJson(json::Writer& w, const Message& m) {
  auto o = w.object();
  o.field("v", m.Version);
  o.field("type", m.Type);
  o.omitEmpty("routed", m.Routed);
  o.omitEmpty("client_nonce", m.ClientNonce);
  o.omitEmpty("server_nonce", m.ServerNonce);
  o.omitEmpty("server_id", m.ServerID);
  o.omitEmpty("proof", m.Proof);
  o.omitEmpty("return_edge", m.ReturnEdge);
  o.omitEmpty("epoch", m.Epoch);
  o.omitEmpty("seq", m.Seq);
  o.omitEmpty("client_nanos", m.ClientNanos);
  o.omitEmpty("cycle", m.Cycle);
  o.omitEmpty("dx", m.DX);
  o.omitEmpty("dy", m.DY);
  o.omitEmpty("button", m.Button);
  o.omitEmpty("key_usage", m.KeyUsage);
  o.omitEmpty("down", m.Down);  // false is a state of its own: only an unset one is left out
  o.omitEmpty("repeat", m.Repeat);
  o.omitEmpty("text", m.Text);
  o.omitEmpty("action", m.Action);
  o.omitEmpty("vertical", m.Vertical);
  o.omitEmpty("horizontal", m.Horizontal);
  o.omitEmpty("y", m.Y);
  o.omitEmpty("drag_id", m.DragID);
  o.omitEmpty("screen_left", m.ScreenLeft);
  o.omitEmpty("screen_top", m.ScreenTop);
  o.omitEmpty("screen_width", m.ScreenWidth);
  o.omitEmpty("screen_height", m.ScreenHeight);
  o.omitEmpty("code", m.Code);
  o.omitEmpty("detail", m.Detail);
}

namespace {

Error notAllowed(std::string_view key, std::string_view type) {
  return Error(fmt::format("field {} is not allowed for message type {}", quote(key), quote(type)));
}

// Every field that holds a value has a key the type allows, checked in the record's order.
Result<void> checkPopulatedKeys(const Message& m) {
  const std::pair<std::string_view, bool> fields[] = {
      {"routed", m.Routed},
      {"client_nonce", !m.ClientNonce.empty()},
      {"server_nonce", !m.ServerNonce.empty()},
      {"server_id", !m.ServerID.empty()},
      {"proof", !m.Proof.empty()},
      {"return_edge", !m.ReturnEdge.empty()},
      {"epoch", !m.Epoch.empty()},
      {"seq", m.Seq != 0},
      {"client_nanos", m.ClientNanos != 0},
      {"cycle", m.Cycle != 0},
      {"dx", m.DX != 0},
      {"dy", m.DY != 0},
      {"button", !m.Button.empty()},
      {"key_usage", m.KeyUsage != 0},
      {"down", m.Down.has_value()},
      {"repeat", m.Repeat},
      {"text", !m.Text.empty()},
      {"action", !m.Action.empty()},
      {"vertical", m.Vertical != 0},
      {"horizontal", m.Horizontal != 0},
      {"y", m.Y != 0},
      {"drag_id", !m.DragID.empty()},
      {"screen_left", m.ScreenLeft != 0},
      {"screen_top", m.ScreenTop != 0},
      {"screen_width", m.ScreenWidth != 0},
      {"screen_height", m.ScreenHeight != 0},
      {"code", !m.Code.empty()},
      {"detail", !m.Detail.empty()},
  };
  for (const auto& [key, set] : fields) {
    if (set && !keyAllowed(m.Type, key)) return notAllowed(key, m.Type);
  }
  return ok();
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only white space may follow the frame's one value.
Result<void> checkTrailing(std::string_view rest) {
  while (!rest.empty() && isJsonSpace(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return ok();
  if (auto next = json::parseFirst(rest, json::InvalidUtf8::kReplace); !next) {
    return wrap(next.error(), "decode trailing content");
  }
  return Error("trailing JSON value");
}

// Every key once, spelled exactly as the type's table has it.
Result<void> walkKeys(const json::Value& frame, std::string_view type) {
  const auto* members = frame.asObject();
  if (members == nullptr) return ok();
  // The keys before this one are distinct allowed ones, so there are never many to compare.
  for (auto it = members->begin(); it != members->end(); ++it) {
    if (std::any_of(members->begin(), it, [&](const json::Member& m) { return m.key == it->key; })) {
      return Error(fmt::format("duplicate field {} is not allowed", quote(it->key)));
    }
    if (!keyAllowed(type, it->key)) return notAllowed(it->key, type);
  }
  return ok();
}

}  // namespace

Result<std::string> EncodeLine(const Message& message) {
  TRY(message.Validate());
  TRY(checkPopulatedKeys(message));
  auto encoded = json::encode(message);
  if (!encoded) return wrap(encoded.error(), "encode message");
  if (encoded->size() + 1 > MaxFrameSize) return Error::of(ErrFrameTooLarge);
  encoded->push_back('\n');
  return std::move(*encoded);
}

Result<Message> DecodeLine(std::string_view line) {
  if (line.empty()) return Error("empty protocol frame");
  if (line.size() > MaxFrameSize) return Error::of(ErrFrameTooLarge);
  if (line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto plain = decodePlain(line)) return std::move(*plain);

  // Invalid UTF-8 reads as U+FFFD, as the writer writes it.
  static constexpr json::Mode kLenientKeys{.unknownKeys = json::UnknownKeys::kError,
                                           .keyMatch = json::KeyMatch::kCaseInsensitive,
                                           .duplicates = json::Duplicates::kLastWins,
                                           .trailing = json::Trailing::kIgnore,
                                           .invalidUtf8 = json::InvalidUtf8::kReplace};
  auto first = json::parseFirst(line, kLenientKeys.invalidUtf8);
  if (!first) return wrap(first.error(), "decode message");
  Message message;
  if (auto decoded = json::decodeValue(first->value, kLenientKeys, message); !decoded) {
    return wrap(decoded.error(), "decode message");
  }
  TRY(checkTrailing(line.substr(first->end)));
  TRY(message.Validate());
  TRY(walkKeys(first->value, message.Type));
  return message;
}

}  // namespace vrel::mouseproto
