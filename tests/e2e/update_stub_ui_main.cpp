// Stands in for the user interface in the update scenarios. Installed as
// "VrelDariroUI-<version>.exe", it takes its version from its own name and, with the control
// folder named by VREL_TEST_UPDATE_STUB_DIR:
//  - appends "<version> <pid> <update|plain>" to "starts" ("update" when it was given an
//    update-ready marker path);
//  - behaves as "behaviour-<version>" says: "ready" (the default) writes the marker as the
//    user interface does once its node runs, "silent" withholds it, "wrong-version" and
//    "pid0" falsify it, "exit" ends at once;
//  - then stays until "stop-<pid>" appears (at most two minutes).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"

namespace {

namespace fs = std::filesystem;

std::string versionFromName(const std::string& program) {
  std::string name = fs::path(program).filename().string();
  const std::string prefix = "VrelDariroUI-", suffix = ".exe";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return "";
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

std::string behaviourOf(const fs::path& control, const std::string& version) {
  auto text = vrel::readFileBounded((control / ("behaviour-" + version)).string(), 256);
  if (!text) return "ready";
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return *text;
}

void appendLine(const fs::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());  // one write: concurrent starts never mix
  ::close(fd);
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
  const char* controlText = std::getenv("VREL_TEST_UPDATE_STUB_DIR");
  if (controlText == nullptr) return 2;
  const fs::path control(controlText);
  const std::string version = versionFromName(fs::read_symlink("/proc/self/exe").string());
  const std::int64_t pid = ::getpid();
  const char* markerText = std::getenv("VREL_DARIRO_UPDATE_READY");
  const std::string marker = markerText != nullptr ? markerText : "";

  appendLine(control / "starts",
             version + " " + std::to_string(pid) + (marker.empty() ? " plain" : " update") + "\n");
  const std::string behaviour = behaviourOf(control, version);
  if (behaviour == "exit") return 0;
  if (!marker.empty()) {
    if (behaviour == "ready") writeMarker(marker, pid, version);
    if (behaviour == "wrong-version") writeMarker(marker, pid, "0.9.0");
    if (behaviour == "pid0") writeMarker(marker, 0, version);
  }

  const fs::path stop = control / ("stop-" + std::to_string(pid));
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(stop) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
