#include "clipboardformats/image_file.h"

#include "clipboardformats/image.h"
#include "clipboardformats/jpeg_codec.h"
#include "clipboardformats/png_codec.h"

namespace vrel::clipboardformats {

Result<ImageFile> imageFilePayload(std::string_view data) {
  if (data.empty() || data.size() > kMaxImageBytes) return Error(std::string(kErrImageLimit));
  const bool png = data.starts_with("\x89PNG\r\n\x1A\n");
  auto size = png ? readPNGSize(data) : readJPEGSize(data);
  if (!size || !size->withinLimits()) return Error(std::string(kErrImageDimensions));
  if (!png) {
    TRY(decodeJPEG(data));
    return ImageFile{std::string(data), std::string(kJPEGFileName)};
  }
  Image image = TRY(decodePNG(data));
  if (!image.opaque()) return ImageFile{std::string(data), std::string(kPNGFileName)};
  std::string jpeg = TRY(encodeJPEG(image, kJPEGQuality));
  if (jpeg.size() > kMaxImageBytes) return Error(std::string(kErrConvertedImageLimit));
  return ImageFile{std::move(jpeg), std::string(kJPEGFileName)};
}

}  // namespace vrel::clipboardformats
