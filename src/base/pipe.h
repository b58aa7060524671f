// Pipe ends as byte streams that another thread can close while a read or write waits:
// the child processes' standard streams, and the node's own standard input.
#pragma once

#include <memory>
#include <string_view>

#include "base/fd.h"
#include "base/io.h"

namespace vrel {

namespace detail {
// A pipe end whose close wakes the operations waiting on it; each system keeps its own.
class ClosablePipe;
}  // namespace detail

class PipeReader final : public Reader {
 public:
  static Result<std::unique_ptr<PipeReader>> adopt(UniqueFd fd);
  ~PipeReader() override;
  Result<size_t> read(std::span<char> buffer) override;
  // Ends waiting and later reads with kClosed.
  void close();

 private:
  explicit PipeReader(std::unique_ptr<detail::ClosablePipe> pipe);
  std::unique_ptr<detail::ClosablePipe> pipe_;
};

class PipeWriter final : public Writer {
 public:
  static Result<std::unique_ptr<PipeWriter>> adopt(UniqueFd fd);
  ~PipeWriter() override;
  // A reader that has gone is an error (EPIPE), never a signal that ends this process.
  Result<void> write(std::string_view data) override;
  // Closes the pipe, so the other side sees the end of its input; a waiting write ends with
  // kClosed.
  void close();

 private:
  explicit PipeWriter(std::unique_ptr<detail::ClosablePipe> pipe);
  std::unique_ptr<detail::ClosablePipe> pipe_;
};

// Writes `text` to this process's standard error, whatever it is (a console, a file, a pipe); a
// reader that has gone ends the write, never the process. Best effort, for a program's last words.
void writeStandardError(std::string_view text);

// This process's own standard input and output.
inline Result<std::unique_ptr<PipeReader>> standardInput() { return PipeReader::adopt(UniqueFd(0)); }
inline Result<std::unique_ptr<PipeWriter>> standardOutput() { return PipeWriter::adopt(UniqueFd(1)); }

}  // namespace vrel
