// The child program of the process tests, the same on every system: each verb does one thing
// a test looks at from outside.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/process.h"
#include "base/testing_files.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
extern char** environ;
#endif

namespace {

using namespace std::chrono_literals;

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Waits until the system no longer records `parent` as this process's parent, then writes the
// recorded id to `path` (through a temporary, so the test never reads half of it).
int reportParentAfterItsEnd(pid_t parent, const std::string& path) {
  for (int i = 0; i < 3000 && vrel::parentProcessId() == parent; ++i) std::this_thread::sleep_for(10ms);
  vrel::writeText(path + ".tmp", std::to_string(vrel::parentProcessId()));
  std::filesystem::rename(path + ".tmp", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes as they are, without the runtime's line-end translation.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
#endif
  // The arguments in UTF-8, as the programs read them.
  std::vector<std::string> texts = vrel::programArguments(argc, argv);
  argc = static_cast<int>(texts.size());
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argv = pointers.data();
  if (argc < 2) return 100;
  const std::string verb = argv[1];
  if (verb == "args") {
    for (int i = 2; i < argc; ++i) put(stdout, std::string(argv[i]) + "|");
  } else if (verb == "env") {
    for (char** entry = environ; *entry != nullptr; ++entry) put(stdout, std::string(*entry) + "\n");
  } else if (verb == "cat") {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) std::fwrite(buffer, 1, n, stdout);
  } else if (verb == "pwd") {
    put(stdout, std::filesystem::current_path().string());
  } else if (verb == "say") {
    // "out:text" to the output, "err:text" to the errors, in that order.
    for (int i = 2; i < argc; ++i) put(std::strncmp(argv[i], "err:", 4) == 0 ? stderr : stdout, std::string(argv[i] + 4) + "\n");
  } else if (verb == "exit") {
    return argc > 2 ? std::atoi(argv[2]) : 0;
  } else if (verb == "sleep") {
    std::this_thread::sleep_for(60s);
  } else if (verb == "ids") {
    put(stdout, std::to_string(vrel::currentProcessId()) + " " + std::to_string(vrel::parentProcessId()) + " " +
                    vrel::executablePath().value_or("?"));
  } else if (verb == "orphan" && argc > 2) {
    // Starts a child that outlives this process and reports its recorded parent once this ends.
    auto child = vrel::Process::start({.program = vrel::executablePath().value(),
                                       .args = {"report-parent", std::to_string(vrel::currentProcessId()), argv[2]}});
    if (!child) return 101;
    child->release();
  } else if (verb == "report-parent" && argc > 3) {
    return reportParentAfterItsEnd(static_cast<pid_t>(std::atoll(argv[2])), argv[3]);
  } else {
    return 100;
  }
  return 0;
}
