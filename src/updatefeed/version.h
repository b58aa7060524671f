// Version texts of the feed: the preview pattern and their order.
#pragma once

#include <string_view>

namespace vrel::updatefeed {

// True when `text`, exactly as given, reads
// ^[0-9]+\.[0-9]+\.[0-9]+(?:-[0-9A-Za-z.-]+)?$
bool isPreviewVersion(std::string_view text);

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`. Each text is trimmed and
// loses one leading "v"; the first three numbers of the core decide (a missing or
// unreadable one counts 0), then a text without pre-release suffix is the newer, and two
// suffixes compare as plain bytes (so "beta.10" comes before "beta.9").
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace vrel::updatefeed
