// Pipe ends as byte streams that another thread can close while a read or write waits:
// the child processes' standard streams, and the node's own standard input.
#pragma once

#include <memory>
#include <mutex>

#include "base/fd.h"
#include "base/io.h"

namespace vrel {

namespace detail {
// A descriptor whose close wakes the operations waiting on it; the descriptor itself is
// closed once the last of them has left, so a number is never reused under a reader.
class ClosableFd {
 public:
  static Result<std::unique_ptr<ClosableFd>> create(UniqueFd fd);
  // The descriptor for one operation, kClosed once closed; every success needs a finish().
  Result<int> begin();
  void finish();
  void close();
  const WakeFd& closing() const { return closing_; }

 private:
  ClosableFd(UniqueFd fd, WakeFd closing) : fd_(std::move(fd)), closing_(std::move(closing)) {}
  std::mutex mu_;
  UniqueFd fd_;
  WakeFd closing_;
  int users_ = 0;
  bool closed_ = false;
};
}  // namespace detail

class PipeReader final : public Reader {
 public:
  static Result<std::unique_ptr<PipeReader>> adopt(UniqueFd fd);
  Result<size_t> read(std::span<char> buffer) override;
  // Ends waiting and later reads with kClosed.
  void close() { fd_->close(); }

 private:
  explicit PipeReader(std::unique_ptr<detail::ClosableFd> fd) : fd_(std::move(fd)) {}
  std::unique_ptr<detail::ClosableFd> fd_;
};

class PipeWriter final : public Writer {
 public:
  static Result<std::unique_ptr<PipeWriter>> adopt(UniqueFd fd);
  // A reader that has gone is an error (EPIPE), never a signal that ends this process.
  Result<void> write(std::string_view data) override;
  // Closes the pipe, so the other side sees the end of its input; a waiting write ends with
  // kClosed.
  void close() { fd_->close(); }

 private:
  explicit PipeWriter(std::unique_ptr<detail::ClosableFd> fd) : fd_(std::move(fd)) {}
  std::unique_ptr<detail::ClosableFd> fd_;
};

}  // namespace vrel
