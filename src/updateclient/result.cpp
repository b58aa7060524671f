#include "updateclient/result.h"

#include "base/pipe.h"
#include "base/json.h"

namespace vrel::updateclient {
namespace {

// Nothing in these records is a number JSON cannot carry, so the writer cannot fail.
std::string finishLine(json::Writer&& w) { return std::move(w).finish().value() + "\n"; }

}  // namespace

std::string checkResultLine(const updatefeed::CheckResult& result) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("ok", true);
    o.field("result", result);
  }
  return finishLine(std::move(w));
}

std::string downloadResultLine(const updatefeed::Artifact& artifact, const std::string& path) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("artifact", artifact);
    o.field("ok", true);
    o.field("path", path);
  }
  return finishLine(std::move(w));
}

std::string applyResultLine(const std::string& updatedFolder) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("ok", true);
    o.field("updated", updatedFolder);
  }
  return finishLine(std::move(w));
}

std::string errorResultLine(const Error& error) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("error", error.text());
    o.field("ok", false);
  }
  return finishLine(std::move(w));
}

// One write call as a rule; a pipe may still take a long line in parts. A reader that has gone
// fails the write, never the run, which may be halfway through an update.
void writeJSON(const std::string& line) {
  if (auto out = standardOutput()) (void)(*out)->write(line);
}

void writeUsage(const std::string& usage) { writeStandardError(usage); }

}  // namespace vrel::updateclient
