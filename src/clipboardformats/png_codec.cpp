#include "clipboardformats/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace vrel::clipboardformats {
namespace {

// libpng reports errors by a long jump. Every call into it runs inside `run`, whose body
// keeps no object that needs destroying, and the message is kept for the error.
class PngCall {
 public:
  PngCall(const PngCall&) = delete;
  PngCall& operator=(const PngCall&) = delete;

  template <typename Body>
  bool run(png_structp png, Body&& body) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    body();
    return true;
  }
  Error error() const { return Error(std::string("png: ") + message_); }

 protected:
  PngCall() = default;
  static void onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngCall*>(png_get_error_ptr(png));
    std::strncpy(self->message_, message, sizeof self->message_ - 1);
    png_longjmp(png, 1);
  }
  static void onWarning(png_structp, png_const_charp) {}

 private:
  char message_[256] = "out of memory";
};

class PngReader : public PngCall {
 public:
  explicit PngReader(std::string_view data) : data_(data) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<PngCall*>(this), onError, onWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  bool valid() const { return png_ != nullptr && info_ != nullptr; }

  // Reads the chunks up to the pixels.
  bool readInfo() {
    return run(png_, [&] {
      png_set_read_fn(png_, this, readFromMemory);
      png_read_info(png_, info_);
    });
  }

  // Reads the pixels as 8-bit RGBA rows.
  bool readRGBA(std::vector<png_bytep>& rows, bool& rowsFit) {
    return run(png_, [&] {
      const png_byte colourType = png_get_color_type(png_, info_);
      const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
      png_set_expand(png_);  // palettes, small grey depths and transparency chunks
      png_set_strip_16(png_);
      png_set_gray_to_rgb(png_);
      if (!alpha) png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
      png_set_interlace_handling(png_);
      png_read_update_info(png_, info_);
      rowsFit = png_get_rowbytes(png_, info_) == size_t(png_get_image_width(png_, info_)) * 4;
      if (!rowsFit) return;
      png_read_image(png_, rows.data());
      png_read_end(png_, nullptr);
    });
  }

 private:
  static void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > self->data_.size()) png_error(png, "unexpected end of data");
    std::memcpy(out, self->data_.data(), length);
    self->data_.remove_prefix(length);
  }

  std::string_view data_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

class PngWriter : public PngCall {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngCall*>(this), onError, onWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
  bool valid() const { return png_ != nullptr && info_ != nullptr; }
  std::string take() { return std::move(out_); }

  bool write(const Image& image, std::vector<png_bytep>& rows) {
    const bool alpha = !image.opaque();
    return run(png_, [&] {
      png_set_write_fn(png_, this, writeToMemory, nullptr);
      png_set_IHDR(png_, info_, image.width, image.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_compression_level(png_, Z_BEST_SPEED);
      png_write_info(png_, info_);
      if (!alpha) png_set_filler(png_, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
      png_write_image(png_, rows.data());
      png_write_end(png_, nullptr);
    });
  }

 private:
  static void writeToMemory(png_structp png, png_bytep data, size_t length) {
    auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool grown = true;
    try {
      self->out_.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
      grown = false;
    }
    if (!grown) png_error(png, "out of memory");
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string out_;
};

// libpng takes rows as mutable pointers also when it only reads them.
std::vector<png_bytep> rowPointers(const Image& image) {
  std::vector<png_bytep> rows(size_t(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, int(y)));
  return rows;
}

uint32_t be32(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + at;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool validDepth(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PNG_COLOR_TYPE_PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: return depth == 8 || depth == 16;
    default: return false;
  }
}

}  // namespace

Result<ImageSize> readPNGSize(std::string_view data) {
  // The signature, then the header chunk: length 13, "IHDR", the fields, the CRC.
  constexpr std::string_view start("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  constexpr size_t fieldsAt = 16, crcAt = fieldsAt + 13;
  if (data.size() < crcAt + 4 || !data.starts_with(start)) return Error("png: not a PNG file");
  const auto* chunk = reinterpret_cast<const Bytef*>(data.data()) + 12;
  if (::crc32(0, chunk, 4 + 13) != be32(data, crcAt)) return Error("png: header CRC error");
  const uint32_t width = be32(data, fieldsAt), height = be32(data, fieldsAt + 4);
  const auto field = [&](size_t at) { return uint8_t(data[fieldsAt + at]); };
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX ||
      !validDepth(field(9), field(8)) || field(10) != 0 || field(11) != 0 || field(12) > 1) {
    return Error("png: invalid header");
  }
  return ImageSize{width, height};
}

Result<Image> decodePNG(std::string_view data) {
  const ImageSize size = TRY(readPNGSize(data));
  if (!size.withinLimits()) return Error(std::string(kErrImageTooLarge));
  PngReader reader(data);
  if (!reader.valid()) return reader.error();
  if (!reader.readInfo()) return reader.error();
  Image image = Image::blank(int(size.width), int(size.height));
  std::vector<png_bytep> rows = rowPointers(image);
  bool rowsFit = false;
  if (!reader.readRGBA(rows, rowsFit)) return reader.error();
  if (!rowsFit) return Error("png: unexpected pixel layout");
  return image;
}

Result<std::string> encodePNG(const Image& image) {
  PngWriter writer;
  if (!writer.valid()) return writer.error();
  std::vector<png_bytep> rows = rowPointers(image);
  if (!writer.write(image, rows)) return writer.error();
  return writer.take();
}

}  // namespace vrel::clipboardformats
