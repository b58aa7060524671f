#include "updateclient/result.h"

#include <unistd.h>

#include <cerrno>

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

void writeJSON(const std::string& line) {
  // One write for the reader that takes the first chunk; a pipe may still split a long line.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace vrel::updateclient
