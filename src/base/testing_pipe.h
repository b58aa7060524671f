// Tests only: a pipe inside this process, for code that reads or writes a program's standard
// streams.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <memory>
#include <stdexcept>

#include "base/pipe.h"

namespace vrel {

struct TestPipe {
  std::unique_ptr<PipeReader> reader;
  std::unique_ptr<PipeWriter> writer;
};

inline TestPipe testPipe() {
  int ends[2];
#ifdef _WIN32
  const bool made = ::_pipe(ends, 1 << 16, _O_BINARY) == 0;
#else
  const bool made = ::pipe(ends) == 0;
#endif
  if (!made) throw std::runtime_error("make test pipe");
  auto reader = PipeReader::adopt(UniqueFd(ends[0]));
  auto writer = PipeWriter::adopt(UniqueFd(ends[1]));
  if (!reader || !writer) throw std::runtime_error("adopt test pipe");
  return {std::move(*reader), std::move(*writer)};
}

}  // namespace vrel
