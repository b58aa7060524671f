// The lines a test program of the Windows build writes to its standard output, whole, from any
// of its threads.
#pragma once

#include <mutex>
#include <string>

#include "base/pipe.h"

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

}  // namespace vrel::interop
