// The agent's standard output: each reply or event is one line written whole under one lock for
// the process, so the main thread's lines and the trace writer's never interleave.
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
  // The same, for a line this call may take apart: a text of megabytes is written a piece of its
  // Base64 at a time, still under the one lock, so no line of its digits is made beside it.
  void write(Response&& line);
  void log(std::string_view level, std::string_view message);

 private:
  std::mutex mu_;
  Writer& out_;
};

}  // namespace vrel::clipboardagent
