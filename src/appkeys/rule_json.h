// The JSON form of an application key rule as "app_key_rules" carries it; replacements
// are an object keyed by the blocked key in decimal.
#pragma once

#include "appkeys/rule.h"
#include "base/json.h"

namespace vrel::appkeys {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Rule& r);
void encodeJson(json::Writer& w, const Rule& r);

}  // namespace vrel::appkeys
