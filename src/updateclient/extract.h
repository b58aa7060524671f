// Expanding a verified update archive into the update's work folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace vrel::updateclient {

inline constexpr std::uint64_t kMaxExpandedBytes = 536'870'912;  // 512 MiB

// Extracts `archive` into the folder `destination`, entry by entry in archive order. An
// unsafe or duplicate name (archive_names.h), a path outside `destination`, a link entry,
// declared sizes above 512 MiB in all, and content that is longer or shorter than declared
// or has another CRC-32 fail the extraction; no link is ever made. Folders get mode 0755.
// Files get 0700: the programs must stay runnable here, and only their owner may touch
// them. Entries extracted before a failure stay; the caller removes the work folder.
Result<void> extractZipSecure(const std::string& archive, const std::string& destination);

}  // namespace vrel::updateclient
