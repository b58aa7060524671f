// The rules every manifest meets before a byte of it reaches the disk: paths that every
// platform of the system can create under a receiving folder and that cannot leave it, no two
// paths that a case-insensitive file system folds together, and the size and item limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "clipboardproto/manifest.h"

namespace vrel::clipboardproto {

inline constexpr size_t kMaxPathBytes = 2048;

inline constexpr std::string_view kErrIdentity = "invalid clipboard identity or revision";
inline constexpr std::string_view kErrKind = "unsupported clipboard kind";
inline constexpr std::string_view kErrItemLimit = "clipboard size or item limit exceeded";
inline constexpr std::string_view kErrUnsafePath = "unsafe or duplicate clipboard path";
inline constexpr std::string_view kErrParentMissing = "clipboard parent directory is missing";
inline constexpr std::string_view kErrDuplicatePath = "duplicate clipboard path";
inline constexpr std::string_view kErrTransferLimit = "clipboard exceeds transfer limit";
inline constexpr std::string_view kErrInvalidRoot = "invalid clipboard root";
inline constexpr std::string_view kErrMissingRoot = "missing clipboard root";
inline constexpr std::string_view kErrUnlistedRoot = "unlisted clipboard root";
inline constexpr std::string_view kErrTotalMismatch = "clipboard total does not match manifest";
inline constexpr std::string_view kErrImageLimit = "clipboard image exceeds 128 MiB";
inline constexpr std::string_view kErrFormatsBundle = "invalid clipboard formats bundle";
inline constexpr std::string_view kErrRepresentation = "unsupported clipboard representation";

// A relative "/"-separated path that is portable and safe: valid UTF-8 of at most 2,048
// bytes, no empty, "." or ".." segment, and no segment that Windows refuses (reserved
// characters, a trailing dot or space, control characters, device names of
// isWindowsDeviceName such as "CON" or "LPT1.txt").
bool validPath(std::string_view value);

// The first rule that `m` breaks, or none. `maximum` is the largest allowed total in bytes,
// DefaultMaxBytes when 0 or less. Paths compare by their case-folded form (unicode::foldCase:
// "σ.txt" and "ς.txt" are one name, as on Windows), except the representation names of a
// formats bundle.
Result<void> ValidateManifest(const Manifest& m, std::int64_t maximum);

// The roots of a valid manifest as its entries spell them. A root and its entry match by their
// case-folded form, and the receiver makes the entry: on a case-sensitive file system the
// root's own spelling may name nothing.
std::vector<std::string> rootsAsEntries(const Manifest& m);

}  // namespace vrel::clipboardproto
