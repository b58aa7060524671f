// The byte streams under every line channel: process pipes, standard input and output,
// TCP and TLS connections.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.h"

namespace vrel {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads what is available, at least one byte for a non-empty `buffer`, and returns the
  // count. The end of the stream is an error of kind kEndOfStream.
  virtual Result<size_t> read(std::span<char> buffer) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails; a write that moves no byte fails with kEndOfStream.
  virtual Result<void> write(std::string_view data) = 0;
};

}  // namespace vrel
