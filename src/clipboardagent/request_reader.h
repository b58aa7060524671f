// The reader of the agent's standard input: decodes each request line and hands it to the loop
// through a bounded queue, waiting while the queue is full. A line that does not decode is
// dropped without a reply. The end of input, a read error or a line over the limit closes the
// queue, which ends the loop.
#pragma once

#include <thread>

#include "base/channel.h"
#include "base/pipe.h"
#include "clipboardagent/protocol.h"

namespace vrel::clipboardagent {

class RequestReader {
 public:
  RequestReader(PipeReader& input, Channel<Command>& queue);
  // Closes the input and the queue and waits for the reader.
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

 private:
  void run();

  PipeReader& input_;
  Channel<Command>& queue_;
  std::jthread thread_;
};

}  // namespace vrel::clipboardagent
