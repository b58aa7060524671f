// state.json as text: strict reading over the defaults, writing in the file's key order.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "store/state.h"

namespace vrel::json {
class Writer;
}

namespace vrel::store {

// Decodes a file's text over a fresh state, after dropping the settings that older versions
// kept under "config". A key the format does not define, at any depth, is an error.
Result<DiskState> decodeState(std::string_view text);

// One keyboard library entry as state.json holds it; events show entries the same way.
void encodeJson(json::Writer& w, const KeyboardSnapshot& s);

// The state as indented JSON, without the final line feed. Secrets are written as they are.
Result<std::string> encodeState(const DiskState& state);

}  // namespace vrel::store
