// The zip codec's own error texts, and libzip's failures as errors.
#pragma once

#include <string_view>

#include "base/error.h"

struct zip_error;

namespace vrel::zipcodec {

inline constexpr char kErrAlgorithm[] = "zip: unsupported compression algorithm";
inline constexpr char kErrEncrypted[] = "zip: encrypted entry";
inline constexpr char kErrChecksum[] = "zip: checksum error";
inline constexpr char kErrTooLong[] = "zip: entry longer than its declared size";
inline constexpr char kErrTooShort[] = "zip: entry shorter than its declared size";

// "<context>: <libzip's text>".
Error libzipError(std::string_view context, zip_error* error);
Error libzipError(std::string_view context, int code);

}  // namespace vrel::zipcodec
