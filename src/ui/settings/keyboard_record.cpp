#include "ui/settings/keyboard_record.h"

#include "base/format.h"
#include "keymap/keymap_json.h"

namespace vrel::ui {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, SettingsDevice& device) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("id", device.ID));
  TRY(r.field("name", device.Name));
  TRY(r.field("platform", device.Platform));
  TRY(r.field("profile", device.Profile));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, SavedKeyboard& saved) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("name", saved.Name));
  std::string created;
  TRY(r.field("created", created));
  saved.Created = TRY(parseTime(created));
  TRY(r.field("profile", saved.Profile));
  return r.finish();
}

json::Value profileValue(const keymap::DeviceProfile& profile) {
  json::Writer w;
  keymap::encodeJson(w, profile);
  // Our own writer's text always parses back.
  return json::parse(std::move(w).finish().value(), json::Mode{}).value();
}

}  // namespace vrel::ui
