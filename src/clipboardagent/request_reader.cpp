#include "clipboardagent/request_reader.h"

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
  for (auto line = lines.next(); line; line = lines.next()) {
    auto command = decodeCommand(*line);
    if (!command) continue;
    if (!queue_.send(background, std::move(*command))) break;
  }
  queue_.close();
}

}  // namespace vrel::clipboardagent
