#include "appkeys/rule_json.h"

#include "base/json_number_keys.h"

namespace vrel::appkeys {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Rule& r) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("executable", r.Executable));
  TRY(o.field("keys", r.Keys));
  TRY(o.field("enabled", r.Enabled));
  TRY(o.field("platform", r.Platform));
  TRY(o.field("applications", r.Applications));
  auto replacements = json::numberKeys(r.Replacements);
  TRY(o.field("replacements", replacements));
  return o.finish();
}

void encodeJson(json::Writer& w, const Rule& r) {
  auto o = w.object();
  o.field("executable", r.Executable);
  o.field("keys", r.Keys);
  o.field("enabled", r.Enabled);
  o.omitEmpty("platform", r.Platform);
  o.omitEmpty("applications", r.Applications);
  if (!r.Replacements.empty()) o.field("replacements", json::numberKeys(r.Replacements));
}

}  // namespace vrel::appkeys
