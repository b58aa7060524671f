// Tests only: the options that start the process tests' child program (process_test_child.cpp)
// with one of its verbs, and what a stream of it holds to its end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vrel {

// Wine, where a few things of Windows hold differently; a test skips what cannot hold there.
inline bool underWine() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Beside the test binary.
inline std::string processChildPath() {
  std::string path = executablePath().value();
  path.resize(path.find_last_of("/\\") + 1);
  return path + VREL_PROCESS_CHILD;
}

inline ProcessOptions child(std::string verb, std::vector<std::string> args = {}) {
  args.insert(args.begin(), std::move(verb));
  return ProcessOptions{.program = processChildPath(), .args = std::move(args)};
}

inline std::string readAll(PipeReader& pipe) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto n = pipe.read(buffer);
    if (!n) {
      EXPECT_TRUE(n.error().is(kEndOfStream)) << n.error().text();
      return all;
    }
    all.append(buffer, *n);
  }
}

// Starts with a pipe for the output, waits for the end and returns what it wrote.
inline std::string outputOf(ProcessOptions options) {
  using namespace std::chrono_literals;
  options.output = Stdio::kPipe;
  auto process = Process::start(options);
  EXPECT_TRUE(process) << process.error().text();
  if (!process) return {};
  std::string out = readAll(*process->output());
  auto status = process->wait(Deadline::after(systemClock(), 30s));
  EXPECT_TRUE(status && status->success());
  return out;
}

}  // namespace vrel
