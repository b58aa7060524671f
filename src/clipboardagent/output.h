// The agent's standard output: each reply or event is one line written whole, by one write
// under one lock for the process, so the main thread's lines and the trace writer's never
// interleave.
#pragma once

#include <mutex>
#include <string_view>

#include "base/io.h"
#include "clipboardagent/protocol.h"

namespace vrel::clipboardagent {

class Output {
 public:
  // `out` must outlive every line written.
  explicit Output(Writer& out) : out_(out) {}

  // A failed write is not reported: a broken output does not end the agent, the end of its
  // input does.
  void write(const Response& line);
  void log(std::string_view level, std::string_view message);

 private:
  std::mutex mu_;
  Writer& out_;
};

}  // namespace vrel::clipboardagent
