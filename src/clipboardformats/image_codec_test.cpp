#include <gtest/gtest.h>
#include <zlib.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "clipboardformats/image_file.h"
#include "clipboardformats/jpeg_codec.h"
#include "clipboardformats/png_codec.h"

namespace vrel::clipboardformats {
namespace {

using namespace std::string_literals;
using Pixel = std::array<uint8_t, 4>;

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  return be32(uint32_t(data.size())) + body + be32(crc);
}

// A PNG file made by hand: the header chunk, any chunks given, the scanlines (each gets the
// filter byte "none") compressed into one data chunk, and the end chunk.
std::string pngFile(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                    const std::vector<std::string>& scanlines, const std::string& chunks = "", uint8_t interlace = 0) {
  std::string raw;
  for (const std::string& line : scanlines) raw += '\0' + line;
  uLongf size = compressBound(uLong(raw.size()));
  std::string compressed(size, '\0');
  EXPECT_EQ(::compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                       uLong(raw.size())),
            Z_OK);
  compressed.resize(size);
  std::string header = be32(width) + be32(height) + char(depth) + char(colourType) + '\0' + '\0' + char(interlace);
  return "\x89PNG\r\n\x1A\n" + chunk("IHDR", header) + chunks + chunk("IDAT", compressed) + chunk("IEND", "");
}

Image picture(int width, int height, const std::vector<Pixel>& pixels) {
  Image image = Image::blank(width, height);
  for (size_t i = 0; i < pixels.size(); ++i) std::copy(pixels[i].begin(), pixels[i].end(), image.rgba.begin() + 4 * i);
  return image;
}

std::vector<Pixel> pixelsOf(const Image& image) {
  std::vector<Pixel> pixels;
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    pixels.push_back({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]});
  }
  return pixels;
}

TEST(PNG, DecodesEveryColourTypeAsRGBA) {
  struct Case {
    std::string name;
    std::string png;
    int width;
    std::vector<Pixel> pixels;
  };
  const std::vector<Case> cases = {
      {"grey", pngFile(2, 1, 8, 0, {"\x00\x80"s}), 2, {{0, 0, 0, 255}, {128, 128, 128, 255}}},
      {"grey of one bit", pngFile(2, 1, 1, 0, {"\x80"}), 2, {{255, 255, 255, 255}, {0, 0, 0, 255}}},
      {"grey and alpha", pngFile(2, 1, 8, 4, {"\x0A\x14\x1E\x28"}), 2, {{10, 10, 10, 20}, {30, 30, 30, 40}}},
      {"colour with a transparent key",
       pngFile(2, 1, 8, 2, {"\x01\x02\x03\x04\x05\x06"}, chunk("tRNS", "\0\x04\0\x05\0\x06"s)), 2,
       {{1, 2, 3, 255}, {4, 5, 6, 0}}},
      {"palette of four bits with transparency",
       pngFile(2, 1, 4, 3, {"\x10"}, chunk("PLTE", "\xFF\0\0\0\xFF\0"s) + chunk("tRNS", "\x80")), 2,
       {{0, 255, 0, 255}, {255, 0, 0, 128}}},
      {"colour and alpha of 16 bits",
       pngFile(1, 1, 16, 6, {"\x12\x34\x56\x78\x9A\xBC\xFF\xFF"}), 1, {{0x12, 0x56, 0x9A, 0xFF}}},
      {"interlaced", pngFile(2, 2, 8, 2, {"\x01\x01\x01", "\x02\x02\x02", "\x03\x03\x03\x04\x04\x04"}, "", 1), 2,
       {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodePNG(c.png);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(pixelsOf(*image), c.pixels);
    auto size = readPNGSize(c.png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width);
  }
}

TEST(PNG, EncodesWithoutAlphaWhenOpaqueAndReadsBack) {
  const Image opaque = picture(3, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                      {1, 2, 3, 255}, {250, 251, 252, 255}, {0, 0, 0, 255}});
  Image translucent = opaque;
  translucent.rgba[3] = 0;
  translucent.rgba[7] = 128;
  for (const auto& [image, colourType] : {std::pair<const Image*, int>{&opaque, 2}, {&translucent, 6}}) {
    auto png = encodePNG(*image);
    ASSERT_TRUE(png) << png.error().text();
    ASSERT_GT(png->size(), 26u);
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1A\n"));
    EXPECT_EQ((*png)[25], colourType);
    auto size = readPNGSize(*png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 3);
    EXPECT_EQ(size->height, 2);
    auto back = decodePNG(*png);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->rgba, image->rgba);
  }
}

TEST(PNG, RefusesBrokenAndOversizedImages) {
  const std::string good = pngFile(2, 1, 8, 0, {"\x00\x80"s});
  std::string badCrc = good;
  badCrc[29] ^= 1;  // inside the header chunk's CRC
  const std::string huge = "\x89PNG\r\n\x1A\n" + chunk("IHDR", be32(8000) + be32(5000) + "\x08\x02\0\0\0"s);

  for (const std::string& broken : {std::string("GIF89a"), good.substr(0, good.size() - 20), badCrc}) {
    auto image = decodePNG(broken);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().text().starts_with("png: ")) << image.error().text();
  }
  EXPECT_FALSE(readPNGSize("GIF89a"));

  auto size = readPNGSize(huge);
  ASSERT_TRUE(size) << size.error().text();
  EXPECT_EQ(size->width * size->height, 40'000'000);
  EXPECT_FALSE(size->withinLimits());
  auto image = decodePNG(huge);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "image exceeds 32 megapixels");
}

// 32 × 16: a red block and a blue block, each one whole coding unit, so their colours survive
// away from the edge between them.
Image twoBlocks() {
  Image image = Image::blank(32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = x < 16 ? 255 : 0, p[1] = 0, p[2] = x < 16 ? 0 : 255, p[3] = 255;
    }
  }
  return image;
}

void expectTwoBlocks(const Image& got) {
  ASSERT_EQ(got.width, 32);
  ASSERT_EQ(got.height, 16);
  for (auto [x, want] : {std::pair{4, Pixel{255, 0, 0, 255}}, {27, Pixel{0, 0, 255, 255}}}) {
    for (int y : {0, 8, 15}) {
      const uint8_t* p = got.pixel(x, y);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], want[i], 3) << x << "," << y;
    }
  }
}

void expectNear(const Image& got, const Image& want, int tolerance) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (size_t i = 0; i < want.rgba.size(); ++i) {
    ASSERT_NEAR(got.rgba[i], want.rgba[i], tolerance) << "byte " << i;
  }
}

// The first value of the first quantisation table: 3 at quality 90, 16 at 50.
int firstQuantiser(const std::string& jpeg) {
  size_t at = jpeg.find("\xFF\xDB");
  return at == std::string::npos || at + 5 >= jpeg.size() ? -1 : uint8_t(jpeg[at + 5]);
}

TEST(JPEG, EncodesAtTheGivenQualityAndReadsBack) {
  const Image image = twoBlocks();
  auto jpeg = encodeJPEG(image, 90);
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  EXPECT_TRUE(jpeg->starts_with("\xFF\xD8\xFF"));
  EXPECT_EQ(firstQuantiser(*jpeg), 3);
  EXPECT_EQ(firstQuantiser(encodeJPEG(image, 50).value()), 16);

  auto size = readJPEGSize(*jpeg);
  ASSERT_TRUE(size) << size.error().text();
  EXPECT_EQ(size->width, 32);
  EXPECT_EQ(size->height, 16);
  auto back = decodeJPEG(*jpeg);
  ASSERT_TRUE(back) << back.error().text();
  expectTwoBlocks(*back);
}

// A JPEG of the given colour space made with libjpeg directly, from one value per component.
std::string jpegOf(J_COLOR_SPACE space, std::vector<uint8_t> components) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = int(components.size());
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), components.begin(), components.end());
  while (cinfo.next_scanline < 16) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string data(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return data;
}

Image solid(int width, int height, Pixel pixel) {
  return picture(width, height, std::vector<Pixel>(size_t(width * height), pixel));
}

TEST(JPEG, DecodesGreyAndAdobeCMYK) {
  auto grey = decodeJPEG(jpegOf(JCS_GRAYSCALE, {100}));
  ASSERT_TRUE(grey) << grey.error().text();
  expectNear(*grey, solid(16, 16, {100, 100, 100, 255}), 1);

  // Adobe's CMYK is stored inverted: full magenta and yellow without black is stored 255, 0, 0, 255.
  auto cmyk = decodeJPEG(jpegOf(JCS_CMYK, {255, 0, 0, 255}));
  ASSERT_TRUE(cmyk) << cmyk.error().text();
  expectNear(*cmyk, solid(16, 16, {255, 0, 0, 255}), 2);
}

TEST(JPEG, RefusesBrokenAndOversizedImages) {
  const std::string good = encodeJPEG(twoBlocks(), 90).value();
  for (const std::string& broken : {std::string("\x89PNG\r\n\x1A\n"), std::string(), good.substr(0, good.size() / 2)}) {
    auto image = decodeJPEG(broken);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().text().starts_with("jpeg: ")) << image.error().text();
  }
  // Start of image, a frame header of 8000 × 5000 with one component, a scan header, end of image.
  const std::string huge =
      "\xFF\xD8"
      "\xFF\xC0\x00\x0B\x08\x13\x88\x1F\x40\x01\x01\x11\x00"
      "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00"
      "\xFF\xD9"s;
  auto size = readJPEGSize(huge);
  ASSERT_TRUE(size) << size.error().text();
  EXPECT_EQ(size->width, 8000);
  EXPECT_EQ(size->height, 5000);
  auto image = decodeJPEG(huge);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "image exceeds 32 megapixels");
}

TEST(ImageFilePayload, ChoosesTheFileThatStandsForTheImage) {
  const std::string opaquePng = encodePNG(twoBlocks()).value();
  Image withHole = twoBlocks();
  withHole.rgba[3] = 0;
  const std::string translucentPng = encodePNG(withHole).value();
  const std::string keyedButOpaque = pngFile(1, 1, 8, 2, {"\x01\x02\x03"}, chunk("tRNS", "\0\x09\0\x09\0\x09"s));
  const std::string jpeg = encodeJPEG(twoBlocks(), 90).value();

  auto fromOpaque = imageFilePayload(opaquePng);
  ASSERT_TRUE(fromOpaque) << fromOpaque.error().text();
  EXPECT_EQ(fromOpaque->name, "Image.jpg");
  EXPECT_EQ(firstQuantiser(fromOpaque->data), 3);
  auto decoded = decodeJPEG(fromOpaque->data);
  ASSERT_TRUE(decoded);
  expectTwoBlocks(*decoded);

  auto fromKeyed = imageFilePayload(keyedButOpaque);
  ASSERT_TRUE(fromKeyed) << fromKeyed.error().text();
  EXPECT_EQ(fromKeyed->name, "Image.jpg");

  auto fromTranslucent = imageFilePayload(translucentPng);
  ASSERT_TRUE(fromTranslucent) << fromTranslucent.error().text();
  EXPECT_EQ(fromTranslucent->name, "Image.png");
  EXPECT_EQ(fromTranslucent->data, translucentPng);

  auto fromJpeg = imageFilePayload(jpeg);
  ASSERT_TRUE(fromJpeg) << fromJpeg.error().text();
  EXPECT_EQ(fromJpeg->name, "Image.jpg");
  EXPECT_EQ(fromJpeg->data, jpeg);
}

TEST(ImageFilePayload, RefusesWhatIsNoUsableImage) {
  std::string corruptPixels = pngFile(2, 1, 8, 0, {"\x00\x80"s});
  corruptPixels.replace(corruptPixels.find("IDAT") + 4, 2, "\x00\x00"s);  // no longer a zlib stream
  struct Case {
    std::string name;
    std::string data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "image exceeds limit"},
      {"past 128 MiB", std::string(134217729, '\0'), "image exceeds limit"},
      {"another format", "GIF89a\x01\x00\x01\x00", "invalid image dimensions"},
      {"40 megapixels",
       "\x89PNG\r\n\x1A\n" + chunk("IHDR", be32(8000) + be32(5000) + "\x08\x02\0\0\0"s), "invalid image dimensions"},
      {"no width", "\x89PNG\r\n\x1A\n" + chunk("IHDR", be32(0) + be32(5) + "\x08\x02\0\0\0"s),
       "invalid image dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = imageFilePayload(c.data);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), c.error);
  }
  auto corrupt = imageFilePayload(corruptPixels);
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().text().starts_with("png: ")) << corrupt.error().text();
}

}  // namespace
}  // namespace vrel::clipboardformats
