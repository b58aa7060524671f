// The one JSON object a run prints: its own keys in alphabetical order, the feed's records
// nested with their members in their own order, compact, followed by a line feed.
#pragma once

#include <string>

#include "base/error.h"
#include "updatefeed/manifest.h"

namespace vrel::updateclient {

// {"ok":true,"result":…}
std::string checkResultLine(const updatefeed::CheckResult& result);
// {"artifact":…,"ok":true,"path":…}
std::string downloadResultLine(const updatefeed::Artifact& artifact, const std::string& path);
// {"ok":true,"updated":…}
std::string applyResultLine(const std::string& updatedFolder);
// {"error":…,"ok":false}
std::string errorResultLine(const Error& error);

// Writes the line on standard output in one write; a failure to write is ignored, as
// nobody is left to tell.
void writeJSON(const std::string& line);
// The flag parser's usage text on standard error, errors ignored as well.
void writeUsage(const std::string& usage);

}  // namespace vrel::updateclient
