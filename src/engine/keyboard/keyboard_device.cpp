#include "engine/keyboard/keyboard_device.h"

#include "keymap/keymap_json.h"

namespace vrel::engine {
namespace {

void writeDeviceMembers(json::ObjectWriter& o, const KeyboardDevice& d) {
  o.omitEmpty("keyboard_retention", d.KeyboardRetention);
  o.omitEmpty("text_key_identity", d.TextKeyIdentity);
  o.field("id", d.ID);
  o.field("name", d.Name);
  o.field("platform", d.Platform);
  o.field("profile", d.Profile);
}

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyboardDevice& d) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("keyboard_retention", d.KeyboardRetention));
  TRY(o.field("text_key_identity", d.TextKeyIdentity));
  TRY(o.field("id", d.ID));
  TRY(o.field("name", d.Name));
  TRY(o.field("platform", d.Platform));
  TRY(o.field("profile", d.Profile));
  return o.finish();
}

void encodeJson(json::Writer& w, const KeyboardDevice& d) {
  auto o = w.object();
  writeDeviceMembers(o, d);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyboardPacket& p) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("key_observe", p.Observe));
  TRY(o.field("workshop_id", p.Workshop));
  TRY(o.field("device", p.Device));
  TRY(o.field("profile", p.Profile));
  TRY(o.field("key_usage", p.Usage));
  TRY(o.field("key_label", p.Label));
  TRY(o.field("key_layer", p.Layer));
  TRY(o.field("sequence", p.Sequence));
  return o.finish();
}

void encodeJson(json::Writer& w, const KeyboardPacket& p) {
  auto o = w.object();
  o.omitEmpty("key_observe", p.Observe);
  o.omitEmpty("workshop_id", p.Workshop);
  o.omitEmpty("device", p.Device);
  o.omitEmpty("profile", p.Profile);
  o.omitEmpty("key_usage", p.Usage);
  o.omitEmpty("key_label", p.Label);
  o.omitEmpty("key_layer", p.Layer);
  o.omitEmpty("sequence", p.Sequence);
}

Result<command::Request> keyboardRequest(std::string_view kind, KeyboardPacket packet) {
  if (packet.Device) {
    packet.Device->KeyboardRetention = false;
    packet.Device->TextKeyIdentity = false;
  }
  return command::Request{.Data = TRY(json::encode(packet)), .Type = std::string(kind)};
}

Result<std::string> keyboardInfoReply(const KeyboardDevice& local) {
  json::Writer w;
  {
    auto o = w.object();
    writeDeviceMembers(o, local);
    o.field("clipboard_formats", true);
  }
  return std::move(w).finish();
}

Result<KeyboardDevice> decodeKeyboardReply(std::string_view data) {
  return json::decode<KeyboardDevice>(data, kKeyboardReplyMode);
}

}  // namespace vrel::engine
