// Stands in for the user interface in the launcher's tests. It writes how it was started
// (arguments, working folder, whole environment, process id) as JSON to the path in
// VREL_TEST_STUB_RECORD, then, when VREL_TEST_STUB_HOLD names a path, stays alive until
// that file exists (at most 10 s), so a test can see that nobody waited for it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/json.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace vrel;
  const char* recordPath = std::getenv("VREL_TEST_STUB_RECORD");
  if (recordPath == nullptr) return 2;

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  json::Writer w;
  {
    auto o = w.object();
    o.field("args", std::vector<std::string>(argv + 1, argv + argc));
    o.field("cwd", std::filesystem::current_path().string());
    o.field("env", env);
    o.field("pid", static_cast<std::int64_t>(currentProcessId()));
  }
  auto text = std::move(w).finish();
  if (!text || !replaceFile(recordPath, *text)) return 3;

  if (const char* hold = std::getenv("VREL_TEST_STUB_HOLD")) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(hold) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}
