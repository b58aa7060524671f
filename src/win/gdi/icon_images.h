// Icon images: one image of a resource or an .ico file (PNG, or a 32-bit DIB with its
// doubled height), and the choice of the image nearest a wanted size in an .ico file.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "win/gdi/surface.h"

namespace vrel::win::gdi {

Result<Surface> decodeIconImage(std::string_view bits);

// The images of an .ico file.
Result<std::vector<std::string_view>> icoImages(std::string_view file);

// The image whose side is the smallest at or above `side`, else the largest; empty for none.
std::string_view nearestImage(const std::vector<std::string_view>& images, int side);

}  // namespace vrel::win::gdi
