#include "keymap/keymap_json.h"

#include "base/json_number_keys.h"

namespace vrel::keymap {
namespace {

// The map as an object, or null when it is empty.
template <typename T>
void writeUsageMap(json::ObjectWriter& o, std::string_view key, const std::map<uint16_t, T>& map) {
  if (map.empty()) {
    o.field(key, json::Value());
  } else {
    o.field(key, json::numberKeys(map));
  }
}

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Rule& r) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("direction", r.Direction));
  TRY(o.field("source_usage", r.SourceUsage));
  TRY(o.field("source_modifiers", r.SourceModifiers));
  TRY(o.field("source_label", r.SourceLabel));
  TRY(o.field("target_kind", r.TargetKind));
  TRY(o.field("target_action", r.TargetAction));
  TRY(o.field("target_usage", r.TargetUsage));
  TRY(o.field("target_modifiers", r.TargetModifiers));
  TRY(o.field("target_text", r.TargetText));
  return o.finish();
}

void encodeJson(json::Writer& w, const Rule& r) {
  auto o = w.object();
  o.field("direction", r.Direction);
  o.field("source_usage", r.SourceUsage);
  o.field("source_modifiers", r.SourceModifiers);
  o.omitEmpty("source_label", r.SourceLabel);
  o.field("target_kind", r.TargetKind);
  o.omitEmpty("target_action", r.TargetAction);
  o.omitEmpty("target_usage", r.TargetUsage);
  o.omitEmpty("target_modifiers", r.TargetModifiers);
  o.omitEmpty("target_text", r.TargetText);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyLegend& l) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("label", l.Label));
  TRY(o.field("normal", l.Normal));
  TRY(o.field("shift", l.Shift));
  TRY(o.field("alt", l.Alt));
  TRY(o.field("shift_alt", l.ShiftAlt));
  return o.finish();
}

void encodeJson(json::Writer& w, const KeyLegend& l) {
  auto o = w.object();
  o.omitEmpty("label", l.Label);
  o.omitEmpty("normal", l.Normal);
  o.omitEmpty("shift", l.Shift);
  o.omitEmpty("alt", l.Alt);
  o.omitEmpty("shift_alt", l.ShiftAlt);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyBinding& b) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("usage", b.Usage));
  TRY(o.field("normal", b.Normal));
  TRY(o.field("shift", b.Shift));
  TRY(o.field("alt", b.Alt));
  TRY(o.field("shift_alt", b.ShiftAlt));
  return o.finish();
}

void encodeJson(json::Writer& w, const KeyBinding& b) {
  auto o = w.object();
  o.omitEmpty("usage", b.Usage);
  o.omitEmpty("normal", b.Normal);
  o.omitEmpty("shift", b.Shift);
  o.omitEmpty("alt", b.Alt);
  o.omitEmpty("shift_alt", b.ShiftAlt);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DeviceProfile& p) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("revision", p.Revision));
  auto layout = json::numberKeys(p.Layout);
  TRY(o.field("layout", layout));
  auto bindings = json::numberKeys(p.Bindings);
  TRY(o.field("bindings", bindings));
  return o.finish();
}

void encodeJson(json::Writer& w, const DeviceProfile& p) {
  auto o = w.object();
  o.field("revision", p.Revision);
  writeUsageMap(o, "layout", p.Layout);
  writeUsageMap(o, "bindings", p.Bindings);
}

}  // namespace vrel::keymap
