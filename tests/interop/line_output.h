// The lines a test program of the Windows build writes to its standard output, whole, from any
// of its threads, and the loop of a program that runs its arguments as steps.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/pipe.h"
#include "base/result.h"

namespace vrel::interop {

class Output {
 public:
  explicit Output(Writer& out) : out_(out) {}
  void say(const std::string& line) {
    std::lock_guard lock(mu_);
    (void)out_.write(line + "\n");
  }

 private:
  std::mutex mu_;
  Writer& out_;
};

// Runs each argument as one step, in order, until one fails: 0 when all ran, 1 when a step
// failed, 2 when a step's number is none; the failure is said on the output.
inline int runSteps(int argc, char** argv, const std::function<Result<void>(Output&, const std::string&)>& run) {
  const std::vector<std::string> args = programParameters(argc, argv);
  auto output = PipeWriter::adopt(UniqueFd(STDOUT_FILENO));
  if (!output) {
    std::fputs(("standard output: " + output.error().text() + "\n").c_str(), stderr);
    return 1;
  }
  Output out(**output);
  for (const std::string& step : args) {
    try {
      if (auto done = run(out, step); !done) {
        out.say("failed " + step + ": " + done.error().text());
        return 1;
      }
    } catch (const std::exception&) {  // std::stoi of a number that is none
      out.say("failed " + step + ": not a number");
      return 2;
    }
  }
  return 0;
}

}  // namespace vrel::interop
