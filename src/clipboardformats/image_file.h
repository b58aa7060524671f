// The file that stands for an image when it is pasted as a file.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::clipboardformats {

inline constexpr std::string_view kJPEGFileName = "Image.jpg";
inline constexpr std::string_view kPNGFileName = "Image.png";
// The quality of JPEG files made from opaque images.
inline constexpr int kJPEGQuality = 90;

inline constexpr std::string_view kErrImageLimit = "image exceeds limit";
inline constexpr std::string_view kErrImageDimensions = "invalid image dimensions";
inline constexpr std::string_view kErrConvertedImageLimit = "converted image exceeds limit";

struct ImageFile {
  std::string data;
  std::string name;
};

// For a PNG or JPEG image: a JPEG as it is, a PNG with any transparency as it is, and an
// opaque PNG converted to a JPEG, the smaller file for a photo or a screenshot.
Result<ImageFile> imageFilePayload(std::string_view data);

}  // namespace vrel::clipboardformats
