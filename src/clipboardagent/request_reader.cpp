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
  // Each line is parsed where it lies in the reader's buffer: a request of megabytes is not
  // copied first.
  for (auto line = lines.nextView(); line; line = lines.nextView()) {
    blockUsed(line->size());
    auto command = decodeCommand(*line);
    if (!command) continue;
    if (!queue_.send(background, std::move(*command))) break;
  }
  queue_.close();
}

}  // namespace vrel::clipboardagent
