// The JSON form of the keyboard records as the configuration, the commands and the
// peers carry them. Profile maps are objects keyed by the usage in decimal.
#pragma once

#include "base/json.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"

namespace vrel::keymap {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Rule& r);
void encodeJson(json::Writer& w, const Rule& r);

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyLegend& l);
void encodeJson(json::Writer& w, const KeyLegend& l);

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyBinding& b);
void encodeJson(json::Writer& w, const KeyBinding& b);

// An empty map is written as null, and null reads as empty.
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DeviceProfile& p);
void encodeJson(json::Writer& w, const DeviceProfile& p);

}  // namespace vrel::keymap
