// Bundles on disk: a folder whose files are named exactly by representation names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "clipboardformats/formats.h"

namespace vrel::clipboardformats {

// Reads to the end of the stream, refusing a stream of more than `limit` bytes: the reader is
// asked for at most limit + 1 bytes. Read errors are returned as they are. `expected`, the size
// the caller knows of, sizes the buffer once.
Result<std::string> readBounded(Reader& reader, size_t limit, size_t expected = 0);

// Reads a bundle from its representation files, in order. Links are never followed: a path
// that is not a regular file counts as too large.
Result<Bundle> Load(const std::vector<std::string>& paths);

// Writes the bundle into a new private folder "formats-<random>" inside `parent` (the system's
// temporary folder when empty), one file of mode 0600 per representation, and returns the
// file paths sorted. A failure leaves no folder behind.
Result<std::vector<std::string>> Export(const std::string& parent, const Bundle& bundle);

}  // namespace vrel::clipboardformats
