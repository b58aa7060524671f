#include "clipboardformats/jpeg_codec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <new>
#include <string>

namespace vrel::clipboardformats {
namespace {

// libjpeg reports errors through error_exit, which here formats the message and jumps back
// into `run`. Bodies run there keep no object that needs destroying.
class JpegErrors {
 public:
  explicit JpegErrors(jpeg_common_struct& common) {
    common.err = jpeg_std_error(&manager_.pub);
    manager_.pub.error_exit = onError;
    // Damaged data is tolerated, as other readers do, except data that ends early.
    manager_.pub.emit_message = [](j_common_ptr common, int level) {
      auto* manager = reinterpret_cast<Manager*>(common->err);
      if (level < 0 && manager->pub.msg_code == JWRN_JPEG_EOF) manager->endedEarly = true;
    };
  }
  JpegErrors(const JpegErrors&) = delete;
  JpegErrors& operator=(const JpegErrors&) = delete;

  template <typename Body>
  bool run(Body&& body) {
    if (setjmp(manager_.jump) != 0) return false;
    body();
    return true;
  }
  Error error() const { return Error(std::string("jpeg: ") + manager_.message); }
  bool endedEarly() const { return manager_.endedEarly; }

 private:
  struct Manager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool endedEarly = false;
  };
  static void onError(j_common_ptr common) {
    auto* manager = reinterpret_cast<Manager*>(common->err);
    manager->pub.format_message(common, manager->message);
    std::longjmp(manager->jump, 1);
  }
  Manager manager_;
};

class JpegReader {
 public:
  explicit JpegReader(std::string_view data)
      : errors_(*reinterpret_cast<jpeg_common_struct*>(&cinfo_)), data_(data) {
    created_ = errors_.run([&] { jpeg_create_decompress(&cinfo_); });
  }
  // Also after a failed creation: destroying frees whatever memory manager it had made.
  ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }
  Error error() const { return errors_.error(); }
  bool endedEarly() const { return errors_.endedEarly(); }

  bool readHeader(ImageSize& size) {
    return created_ && errors_.run([&] {
      jpeg_mem_src(&cinfo_, reinterpret_cast<const unsigned char*>(data_.data()), data_.size());
      jpeg_read_header(&cinfo_, TRUE);
      size = {cinfo_.image_width, cinfo_.image_height};
    });
  }

  // Decodes into `image`, already sized from the header.
  bool readRGBA(Image& image) {
    return errors_.run([&] {
      const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
      cinfo_.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
      jpeg_start_decompress(&cinfo_);
      while (cinfo_.output_scanline < cinfo_.output_height) {
        JSAMPROW row = image.pixel(0, int(cinfo_.output_scanline));
        jpeg_read_scanlines(&cinfo_, &row, 1);
        if (cmyk) cmykRowToRGBA(row, image.width, cinfo_.saw_Adobe_marker != 0);
      }
      jpeg_finish_decompress(&cinfo_);
    });
  }

 private:
  // Adobe's encoders store CMYK inverted; others store it plainly.
  static void cmykRowToRGBA(uint8_t* row, int width, bool inverted) {
    for (int x = 0; x < width; ++x, row += 4) {
      unsigned c = row[0], m = row[1], y = row[2], k = row[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      row[0] = uint8_t(c * k / 255), row[1] = uint8_t(m * k / 255), row[2] = uint8_t(y * k / 255), row[3] = 0xFF;
    }
  }

  jpeg_decompress_struct cinfo_{};
  JpegErrors errors_;
  std::string_view data_;
  bool created_ = false;
};

// Collects the encoder's output in a string, a block at a time. An allocation failure is
// reported through libjpeg, so the encoder's state is cleaned up as for any other error.
class JpegOutput {
 public:
  JpegOutput() {
    manager_.init_destination = [](j_compress_ptr cinfo) { of(cinfo).startBlock(); };
    manager_.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
      of(cinfo).keep(cinfo, sizeof block_);
      return TRUE;
    };
    manager_.term_destination = [](j_compress_ptr cinfo) {
      JpegOutput& self = of(cinfo);
      self.keep(cinfo, sizeof self.block_ - self.manager_.free_in_buffer);
    };
  }
  void attach(jpeg_compress_struct& cinfo) { cinfo.dest = &manager_; }
  JpegOutput(const JpegOutput&) = delete;
  JpegOutput& operator=(const JpegOutput&) = delete;
  std::string take() { return std::move(data_); }

 private:
  static JpegOutput& of(j_compress_ptr cinfo) { return *reinterpret_cast<JpegOutput*>(cinfo->dest); }
  void startBlock() {
    manager_.next_output_byte = block_;
    manager_.free_in_buffer = sizeof block_;
  }
  void keep(j_compress_ptr cinfo, size_t used) {
    bool kept = true;
    try {
      data_.append(reinterpret_cast<const char*>(block_), used);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
    if (!kept) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    startBlock();
  }

  jpeg_destination_mgr manager_{};  // first, so libjpeg's pointer to it is a pointer to the whole
  JOCTET block_[16 << 10];
  std::string data_;
};

class JpegWriter {
 public:
  JpegWriter() : errors_(*reinterpret_cast<jpeg_common_struct*>(&cinfo_)) {
    created_ = errors_.run([&] { jpeg_create_compress(&cinfo_); });
  }
  ~JpegWriter() { jpeg_destroy_compress(&cinfo_); }
  Error error() const { return errors_.error(); }
  std::string take() { return output_.take(); }

  bool write(const Image& image, int quality) {
    return created_ && errors_.run([&] {
      output_.attach(cinfo_);
      cinfo_.image_width = JDIMENSION(image.width);
      cinfo_.image_height = JDIMENSION(image.height);
      cinfo_.input_components = 4;
      cinfo_.in_color_space = JCS_EXT_RGBX;  // the fourth byte is skipped
      jpeg_set_defaults(&cinfo_);
      jpeg_set_quality(&cinfo_, quality, TRUE);
      jpeg_start_compress(&cinfo_, TRUE);
      while (cinfo_.next_scanline < cinfo_.image_height) {
        auto row = const_cast<JSAMPROW>(image.pixel(0, int(cinfo_.next_scanline)));
        jpeg_write_scanlines(&cinfo_, &row, 1);
      }
      jpeg_finish_compress(&cinfo_);
    });
  }

 private:
  jpeg_compress_struct cinfo_{};
  JpegErrors errors_;
  JpegOutput output_;
  bool created_ = false;
};

}  // namespace

Result<ImageSize> readJPEGSize(std::string_view data) {
  JpegReader reader(data);
  ImageSize size;
  if (!reader.readHeader(size)) return reader.error();
  return size;
}

Result<Image> decodeJPEG(std::string_view data) {
  JpegReader reader(data);
  ImageSize size;
  if (!reader.readHeader(size)) return reader.error();
  if (!size.withinLimits()) return Error(std::string(kErrImageTooLarge));
  Image image = Image::blank(int(size.width), int(size.height));
  if (!reader.readRGBA(image)) return reader.error();
  if (reader.endedEarly()) return Error("jpeg: unexpected end of data");
  return image;
}

Result<std::string> encodeJPEG(const Image& image, int quality) {
  JpegWriter writer;
  if (!writer.write(image, quality)) return writer.error();
  return writer.take();
}

}  // namespace vrel::clipboardformats
