// PNG through libpng: the header alone, whole images as 8-bit RGBA, and fast encoding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "clipboardformats/image.h"

namespace vrel::clipboardformats {

// The size from the signature and header chunk alone, checked as a decoder checks them.
Result<ImageSize> readPNGSize(std::string_view data);

// Any colour type and depth as 8-bit RGBA (16-bit channels keep their high byte). Images
// past the pixel limit are refused before their pixels are allocated.
Result<Image> decodePNG(std::string_view data);

// With the fastest compression; an opaque image is written without its alpha channel.
Result<std::string> encodePNG(const Image& image);

}  // namespace vrel::clipboardformats
