// What the engine gives both ends of a bulk transfer: the byte maximum, the pacing rate and
// the callbacks that follow a running stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/clock.h"
#include "clipboardproto/manifest.h"

namespace vrel::clipboardproto {

// 1,192 MiB/s: the rate where the options give none.
inline constexpr std::int64_t DefaultBytesPerSecond = 1249902592;
// The largest block of file data; the pacer carries over at most one block's worth of time.
inline constexpr size_t chunkSize = 262144;

// How long each phase of a bulk stream may take; tests shorten them.
struct BulkDeadlines {
  Duration Opening = 15s;       // handshake, manifest and "ready", from the start of the handshake
  Duration SendBlock = 15s;     // each block and digest written
  Duration ReceiveBlock = 20s;  // each block and digest read
  Duration Result = 30s;        // "result" read, from the last digest sent
};

struct BulkOptions {
  std::int64_t MaxBytes = 0;        // largest manifest total; DefaultMaxBytes when 0 or less
  std::int64_t BytesPerSecond = 0;  // pacing rate; DefaultBytesPerSecond when 0 or less
  // The live rate, asked after every block; its value applies when above 0.
  std::function<std::int64_t()> Rate{};
  // After every block: file bytes moved so far, and the manifest's total.
  std::function<void(std::int64_t done, std::int64_t total)> Progress{};
  BulkDeadlines Deadlines{};
};

// The options with the defaults in place of values of 0 or less.
inline BulkOptions limits(BulkOptions options) {
  if (options.MaxBytes <= 0) options.MaxBytes = DefaultMaxBytes;
  if (options.BytesPerSecond <= 0) options.BytesPerSecond = DefaultBytesPerSecond;
  return options;
}

}  // namespace vrel::clipboardproto
