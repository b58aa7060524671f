// Windows device-independent bitmaps (CF_DIB, CF_DIBV5): a BITMAPINFOHEADER or a later
// header, optional colour masks and colour table, then rows padded to four bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "clipboardformats/image.h"

namespace vrel::clipboardformats {

inline constexpr std::string_view kErrDIBHeader = "invalid DIB header";
inline constexpr std::string_view kErrDIBHeaderSize = "invalid DIB header size";
inline constexpr std::string_view kErrDIBEncoding = "unsupported DIB encoding";
inline constexpr std::string_view kErrDIBMasks = "truncated DIB masks";
inline constexpr std::string_view kErrDIBPalette = "invalid DIB palette";
inline constexpr std::string_view kErrDIBPixels = "truncated DIB pixels";
inline constexpr std::string_view kErrDIBPaletteIndex = "invalid DIB palette index";

// Uncompressed DIBs of 1, 4, 8, 16, 24 or 32 bits, and colour-mask DIBs (BI_BITFIELDS,
// BI_ALPHABITFIELDS) of 16 or 32 bits. Alpha comes only from an alpha mask, and an alpha of 0
// in every pixel counts as opaque.
Result<Image> decodeDIB(std::string_view data);

// A 40-byte header and bottom-up 24-bit rows, the image laid over white.
std::string encodeDIB(const Image& image);

}  // namespace vrel::clipboardformats
