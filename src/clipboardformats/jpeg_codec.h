// JPEG through libjpeg-turbo: the header alone, whole images as opaque 8-bit RGBA, and encoding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "clipboardformats/image.h"

namespace vrel::clipboardformats {

// The size from the frame header, without decoding pixels.
Result<ImageSize> readJPEGSize(std::string_view data);

// Grey, colour and CMYK images as opaque 8-bit RGBA. Images past the pixel limit are refused
// before their pixels are allocated.
Result<Image> decodeJPEG(std::string_view data);

// Baseline JPEG at `quality` (1 to 100); alpha is ignored.
Result<std::string> encodeJPEG(const Image& image, int quality);

}  // namespace vrel::clipboardformats
