// Stands in for the user interface in the update scenarios, on Linux and under Wine. Installed as
// "VrelDariroUI-<version>.exe", it takes its version from its own name and, with the control
// folder named by VREL_TEST_UPDATE_STUB_DIR:
//  - appends "<version> <pid> <update|plain>" to "starts" ("update" when it was given an
//    update-ready marker path);
//  - behaves as "behaviour-<version>" says: "ready" (the default) writes the marker as the
//    user interface does once its node runs, "silent" withholds it, "wrong-version" and
//    "pid0" falsify it, "exit" ends at once;
//  - then stays until "stop-<pid>" appears (at most two minutes), counting in "beat-<pid>" every
//    100 ms that it still runs, so that a test which cannot see the process sees that.
#include <chrono>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/json.h"
#include "base/process.h"
#include "base/utf8_path.h"

namespace {

std::string versionFromName(const std::string& program) {
  std::string name = vrel::pathText(vrel::utf8Path(program).filename());
  const std::string prefix = "VrelDariroUI-", suffix = ".exe";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return "";
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

std::string inControl(const std::string& control, const std::string& name) {
  return vrel::pathText(vrel::utf8Path(control) / name);
}

std::string behaviourOf(const std::string& control, const std::string& version) {
  auto text = vrel::readFileBounded(inControl(control, "behaviour-" + version), 256);
  if (!text) return "ready";
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
  return *text;
}

void appendLine(const std::string& path, const std::string& line) {
  auto file = vrel::openForAppend(path);
  if (file) (void)vrel::writeAll(file->get(), path, line);  // one write: concurrent starts never mix
}

void writeMarker(const std::string& path, std::int64_t pid, const std::string& version) {
  vrel::json::Writer w;
  {
    auto o = w.object();
    o.field("pid", pid);
    o.field("ready_at", vrel::formatTime(vrel::systemClock().wallNow()));
    o.field("version", version);
  }
  if (auto text = std::move(w).finish()) (void)vrel::replaceFile(path, *text + "\n");
}

}  // namespace

int main() {
  const auto control = vrel::environmentVariable("VREL_TEST_UPDATE_STUB_DIR");
  const auto program = vrel::executablePath();
  if (!control || !program) return 2;
  const std::string version = versionFromName(*program);
  const std::int64_t pid = vrel::currentProcessId();
  const std::string marker = vrel::environmentVariable("VREL_DARIRO_UPDATE_READY").value_or("");

  appendLine(inControl(*control, "starts"),
             version + " " + std::to_string(pid) + (marker.empty() ? " plain" : " update") + "\n");
  const std::string behaviour = behaviourOf(*control, version);
  if (behaviour == "exit") return 0;
  if (!marker.empty()) {
    if (behaviour == "ready") writeMarker(marker, pid, version);
    if (behaviour == "wrong-version") writeMarker(marker, pid, "0.9.0");
    if (behaviour == "pid0") writeMarker(marker, 0, version);
  }

  const std::string stop = inControl(*control, "stop-" + std::to_string(pid));
  const std::string beat = inControl(*control, "beat-" + std::to_string(pid));
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (long beats = 1; !vrel::pathFacts(stop) && std::chrono::steady_clock::now() < until; ++beats) {
    (void)vrel::replaceFile(beat, std::to_string(beats));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
