#include "clipboardagent/request_reader.h"

#include "base/block_reuse.h"
#include "base/lines.h"

namespace vrel::clipboardagent {

RequestReader::RequestReader(PipeReader& input, Channel<Command>& queue)
    : input_(input), queue_(queue), thread_([this] { run(); }) {}

RequestReader::~RequestReader() {
  input_.close();
  queue_.close();
}

void RequestReader::run() {
  const Context background = Context::background();
  LineReader lines(input_, kRequestLineLimit);
  // A request of megabytes is parsed in the buffer it was read into, and its text or image
  // keeps that memory.
  for (auto line = lines.next(); line; line = lines.next()) {
    blockUsed(line->size());
    auto command = decodeCommand(std::move(*line));
    if (!command) continue;
    if (!queue_.send(background, std::move(*command))) break;
  }
  queue_.close();
}

}  // namespace vrel::clipboardagent
