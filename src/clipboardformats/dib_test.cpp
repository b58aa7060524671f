#include "clipboardformats/dib.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace vrel::clipboardformats {
namespace {

using Pixel = std::array<uint8_t, 4>;

constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string bgrx(uint8_t r, uint8_t g, uint8_t b, uint8_t x = 0) { return {char(b), char(g), char(r), char(x)}; }

// A DIB built field by field: the header, what follows it (masks or colour table), then the
// rows in stored order, each padded here to four bytes.
struct Dib {
  uint32_t headerSize = 40;
  int32_t width = 3;
  int32_t height = 2;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> headerMasks{};  // at offset 40 of a header of 56 bytes or more
  std::string afterHeader{};
  std::vector<std::string> rows{};

  std::string build() const {
    std::string out(headerSize, '\0');
    auto put = [&](size_t at, const std::string& bytes) { out.replace(at, bytes.size(), bytes); };
    put(0, le32(headerSize));
    put(4, le32(uint32_t(width)));
    put(8, le32(uint32_t(height)));
    put(12, le16(1));
    put(14, le16(bitCount));
    put(16, le32(compression));
    put(32, le32(colorsUsed));
    for (size_t i = 0; i < headerMasks.size(); ++i) put(40 + 4 * i, le32(headerMasks[i]));
    out += afterHeader;
    for (std::string row : rows) {
      row.resize((row.size() + 3) / 4 * 4, '\0');
      out += row;
    }
    return out;
  }
};

Image picture(int width, int height, const std::vector<Pixel>& pixels) {
  Image image = Image::blank(width, height);
  for (size_t i = 0; i < pixels.size(); ++i) std::copy(pixels[i].begin(), pixels[i].end(), image.rgba.begin() + 4 * i);
  return image;
}

void expectPicture(const Result<Image>& decoded, const Image& expected) {
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->width, expected.width);
  EXPECT_EQ(decoded->height, expected.height);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* got = decoded->pixel(x, y);
      const uint8_t* want = expected.pixel(x, y);
      EXPECT_EQ(Pixel({got[0], got[1], got[2], got[3]}), Pixel({want[0], want[1], want[2], want[3]}))
          << "pixel " << x << "," << y;
    }
  }
}

std::string fullPalette() {
  std::string table;
  for (int i = 0; i < 256; ++i) table += bgrx(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0x55);
  return table;
}

TEST(DecodeDIB, EveryAcceptedEncodingGivesItsPicture) {
  struct Case {
    std::string name;
    Dib dib;
    std::vector<Pixel> picture;  // 3 × 2, top row first
  };
  const Pixel grey131{131, 131, 131, 255};
  const std::vector<Case> cases = {
      {"1 bit, two-colour table",
       {.bitCount = 1, .afterHeader = bgrx(0, 0, 0) + bgrx(255, 255, 255), .rows = {"\x20", "\xA0"}},
       {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite}},
      {"4 bits, six used colours",
       {.bitCount = 4,
        .colorsUsed = 6,
        .afterHeader = bgrx(0, 0, 0) + bgrx(255, 0, 0) + bgrx(0, 255, 0) + bgrx(0, 0, 255) + bgrx(255, 255, 255) +
                       bgrx(128, 128, 128),
        .rows = {"\x40\x50", "\x12\x30"}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {128, 128, 128, 255}}},
      {"8 bits, full table",
       {.bitCount = 8, .afterHeader = fullPalette(), .rows = {"\x01\x02\x03", std::string("\x00\x80\xFF", 3)}},
       {{0, 255, 0, 255}, {128, 127, 64, 255}, {255, 0, 127, 255},
        {1, 254, 0, 255}, {2, 253, 1, 255}, {3, 252, 1, 255}}},
      {"16 bits, 5-5-5 without masks",
       {.bitCount = 16, .rows = {le16(0x7FFF) + le16(0) + le16(0xC210), le16(0x7C00) + le16(0x03E0) + le16(0x001F)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, grey131}},
      {"24 bits, rows padded",
       {.bitCount = 24,
        .rows = {bgrx(255, 255, 255).substr(0, 3) + bgrx(0, 0, 0).substr(0, 3) + bgrx(10, 20, 30).substr(0, 3),
                 bgrx(255, 0, 0).substr(0, 3) + bgrx(0, 255, 0).substr(0, 3) + bgrx(0, 0, 255).substr(0, 3)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"32 bits without masks ignore the fourth byte",
       {.bitCount = 32,
        .rows = {bgrx(255, 255, 255, 0) + bgrx(0, 0, 0, 0x7F) + bgrx(10, 20, 30, 0),
                 bgrx(255, 0, 0, 0) + bgrx(0, 255, 0, 1) + bgrx(0, 0, 255, 0xFF)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"16 bits, 5-6-5 masks after the header",
       {.bitCount = 16,
        .compression = 3,
        .afterHeader = le32(0xF800) + le32(0x07E0) + le32(0x001F),
        .rows = {le16(0xFFFF) + le16(0) + le16(0x8410), le16(0xF800) + le16(0x07E0) + le16(0x001F)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {131, 129, 131, 255}}},
      {"32 bits, masks after the header, no alpha mask",
       {.bitCount = 32,
        .compression = 3,
        .afterHeader = le32(0xFF) + le32(0xFF00) + le32(0xFF0000),  // red in the low byte
        .rows = {le32(0xFFFFFF) + le32(0) + le32(0x1E140A), le32(0xFF) + le32(0xFF00) + le32(0xFF0000)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"32 bits, alpha bit fields after the header",
       {.bitCount = 32,
        .compression = 6,
        .afterHeader = le32(0xFF0000) + le32(0xFF00) + le32(0xFF) + le32(0xFF000000),
        .rows = {bgrx(255, 255, 255, 0) + bgrx(0, 0, 0, 0x80) + bgrx(10, 20, 30, 0xFF),
                 bgrx(255, 0, 0, 0xFF) + bgrx(0, 255, 0, 0xFF) + bgrx(0, 0, 255, 0x01)}},
       {kRed, kGreen, {0, 0, 255, 1}, {255, 255, 255, 0}, {0, 0, 0, 0x80}, {10, 20, 30, 255}}},
      {"32 bits, version 5 header with its alpha mask",
       {.headerSize = 124,
        .bitCount = 32,
        .compression = 3,
        .headerMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        .rows = {bgrx(255, 255, 255, 0) + bgrx(0, 0, 0, 0x80) + bgrx(10, 20, 30, 0xFF),
                 bgrx(255, 0, 0, 0xFF) + bgrx(0, 255, 0, 0xFF) + bgrx(0, 0, 255, 0x01)}},
       {kRed, kGreen, {0, 0, 255, 1}, {255, 255, 255, 0}, {0, 0, 0, 0x80}, {10, 20, 30, 255}}},
      {"24 bits, the used colours listed before the pixels",
       {.bitCount = 24,
        .colorsUsed = 2,
        .afterHeader = bgrx(1, 2, 3, 4) + bgrx(5, 6, 7, 8),
        .rows = {bgrx(255, 255, 255).substr(0, 3) + bgrx(0, 0, 0).substr(0, 3) + bgrx(10, 20, 30).substr(0, 3),
                 bgrx(255, 0, 0).substr(0, 3) + bgrx(0, 255, 0).substr(0, 3) + bgrx(0, 0, 255).substr(0, 3)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"16 bits, masks after the header, then a used colour",
       {.bitCount = 16,
        .compression = 3,
        .colorsUsed = 1,
        .afterHeader = le32(0xF800) + le32(0x07E0) + le32(0x001F) + bgrx(9, 9, 9, 9),
        .rows = {le16(0xFFFF) + le16(0) + le16(0x8410), le16(0xF800) + le16(0x07E0) + le16(0x001F)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {131, 129, 131, 255}}},
      {"32 bits, version 5 header and a used colour after it",
       {.headerSize = 124,
        .bitCount = 32,
        .compression = 3,
        .colorsUsed = 1,
        .headerMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        .afterHeader = bgrx(9, 9, 9, 9),
        .rows = {bgrx(255, 255, 255, 0xFF) + bgrx(0, 0, 0, 0x80) + bgrx(10, 20, 30, 0xFF),
                 bgrx(255, 0, 0, 0xFF) + bgrx(0, 255, 0, 0xFF) + bgrx(0, 0, 255, 0xFF)}},
       {kRed, kGreen, kBlue, kWhite, {0, 0, 0, 0x80}, {10, 20, 30, 255}}},
      {"32 bits, version 5 header whose alpha is 0 everywhere: opaque",
       {.headerSize = 124,
        .bitCount = 32,
        .compression = 3,
        .headerMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        .rows = {bgrx(255, 255, 255, 0) + bgrx(0, 0, 0, 0) + bgrx(10, 20, 30, 0),
                 bgrx(255, 0, 0, 0) + bgrx(0, 255, 0, 0) + bgrx(0, 0, 255, 0)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"32 bits, alpha bit fields whose alpha is 0 everywhere: opaque",
       {.bitCount = 32,
        .compression = 6,
        .afterHeader = le32(0xFF0000) + le32(0xFF00) + le32(0xFF) + le32(0xFF000000),
        .rows = {bgrx(255, 255, 255, 0) + bgrx(0, 0, 0, 0) + bgrx(10, 20, 30, 0),
                 bgrx(255, 0, 0, 0) + bgrx(0, 255, 0, 0) + bgrx(0, 0, 255, 0)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {10, 20, 30, 255}}},
      {"16 bits, version 2 header of 52 bytes holding its masks",
       {.headerSize = 52,
        .bitCount = 16,
        .compression = 3,
        .headerMasks = {0xF800, 0x07E0, 0x001F},
        .rows = {le16(0xFFFF) + le16(0) + le16(0x8410), le16(0xF800) + le16(0x07E0) + le16(0x001F)}},
       {kRed, kGreen, kBlue, kWhite, kBlack, {131, 129, 131, 255}}},
      {"32 bits, masks wider than 16 bits and a missing one",
       {.bitCount = 32,
        .compression = 3,
        .afterHeader = le32(0x1FFFF) + le32(0x3FFE0000) + le32(0),
        .rows = {le32(0x1FFFF) + le32(0) + le32(0x10000), le32(0x3FFE0000) + le32(0x20000000) + le32(0x1FFFF)}},
       {{0, 255, 0, 255}, {0, 127, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}, {127, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(decodeDIB(c.dib.build()), picture(3, 2, c.picture));
  }
}

TEST(DecodeDIB, NegativeHeightIsReadTopDown) {
  Dib bottomUp{.width = 1, .height = 3, .rows = {bgrx(0, 0, 255).substr(0, 3), bgrx(0, 255, 0).substr(0, 3),
                                                  bgrx(255, 0, 0).substr(0, 3)}};
  Dib topDown = bottomUp;
  topDown.height = -3;
  std::reverse(topDown.rows.begin(), topDown.rows.end());
  const Image expected = picture(1, 3, {kRed, kGreen, kBlue});
  expectPicture(decodeDIB(bottomUp.build()), expected);
  expectPicture(decodeDIB(topDown.build()), expected);
}

TEST(DecodeDIB, RefusesWhatItCannotReadSafely) {
  const std::string oneRow24 = std::string(12, '\0');
  auto with = [](Dib dib, auto change) {
    change(dib);
    return dib.build();
  };
  const Dib plain{.width = 3, .height = 2, .rows = {oneRow24, oneRow24}};
  struct Case {
    std::string name;
    std::string data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"shorter than a header", plain.build().substr(0, 39), "invalid DIB header"},
      {"header size below 40", plain.build().replace(0, 4, le32(39)),
       "invalid DIB header size"},
      {"header size past the data", plain.build().replace(0, 4, le32(1000)), "invalid DIB header size"},
      {"no width", with(plain, [](Dib& d) { d.width = 0; }), "image exceeds 32 megapixels"},
      {"negative width", with(plain, [](Dib& d) { d.width = -3; }), "image exceeds 32 megapixels"},
      {"no height", with(plain, [](Dib& d) { d.height = 0; }), "image exceeds 32 megapixels"},
      {"most negative height", with(plain, [](Dib& d) { d.height = INT32_MIN; }), "image exceeds 32 megapixels"},
      {"8000 × 5000", with(plain, [](Dib& d) { d.width = 8000, d.height = 5000; }), "image exceeds 32 megapixels"},
      {"one row of 32,000,001", with(plain, [](Dib& d) { d.width = 32'000'001, d.height = 1; }),
       "image exceeds 32 megapixels"},
      {"RLE8", with(plain, [](Dib& d) { d.bitCount = 8, d.compression = 1; }), "unsupported DIB encoding"},
      {"RLE4", with(plain, [](Dib& d) { d.bitCount = 4, d.compression = 2; }), "unsupported DIB encoding"},
      {"2 bits", with(plain, [](Dib& d) { d.bitCount = 2; }), "unsupported DIB encoding"},
      {"24-bit masks", with(plain, [](Dib& d) { d.compression = 3; }), "unsupported DIB encoding"},
      {"embedded PNG", with(plain, [](Dib& d) { d.bitCount = 0, d.compression = 5; }), "unsupported DIB encoding"},
      {"bit fields cut in the masks",
       Dib{.bitCount = 16, .compression = 3, .afterHeader = le32(0xF800) + le32(0x07E0) + "\x1F"}.build(),
       "truncated DIB masks"},
      {"alpha bit fields cut in the alpha mask",
       Dib{.bitCount = 32, .compression = 6, .afterHeader = le32(0xFF0000) + le32(0xFF00) + le32(0xFF)}.build(),
       "truncated DIB masks"},
      {"bit fields in a header too short to hold them",
       Dib{.headerSize = 44, .bitCount = 16, .compression = 3, .rows = {oneRow24, oneRow24}}.build(),
       "invalid DIB header size"},
      {"alpha bit fields in a version 2 header",
       Dib{.headerSize = 52, .bitCount = 32, .compression = 6, .rows = {oneRow24, oneRow24}}.build(),
       "invalid DIB header size"},
      {"used colours of a direct DIB past the data",
       with(plain, [](Dib& d) { d.colorsUsed = 0x40000000; }), "truncated DIB pixels"},
      {"table of 257 colours", with(plain, [](Dib& d) { d.bitCount = 8, d.colorsUsed = 257, d.rows = {}; }) +
                                   std::string(257 * 4 + 8, '\0'),
       "invalid DIB palette"},
      {"table cut short", Dib{.bitCount = 4, .colorsUsed = 6, .afterHeader = std::string(23, '\0')}.build(),
       "invalid DIB palette"},
      {"pixels missing after the table", Dib{.bitCount = 1, .afterHeader = std::string(8, '\0')}.build(),
       "truncated DIB pixels"},
      {"one row short", Dib{.rows = {oneRow24}}.build(), "truncated DIB pixels"},
      {"last row cut", Dib{.rows = {oneRow24, oneRow24}}.build().substr(0, 40 + 23), "truncated DIB pixels"},
      {"index past a table of 6",
       Dib{.bitCount = 4,
           .colorsUsed = 6,
           .afterHeader = std::string(24, '\0'),
           .rows = {std::string(2, '\0'), std::string("\x06\0", 2)}}
           .build(),
       "invalid DIB palette index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodeDIB(c.data);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text(), c.error);
  }
}

TEST(EncodeDIB, WritesBottomUp24BitRowsOverWhite) {
  // 1 × 2: rows of three bytes and one of filler.
  const Image image = picture(1, 2, {{255, 0, 0, 255}, {0, 0, 0, 0}});
  const std::string dib = encodeDIB(image);
  const std::string header = le32(40) + le32(1) + le32(2) + le16(1) + le16(24) + le32(0) + le32(8) +
                             std::string(16, '\0');
  ASSERT_EQ(dib.size(), 48u);
  EXPECT_EQ(dib.substr(0, 40), header);
  EXPECT_EQ(dib.substr(40, 4), std::string("\xFF\xFF\xFF\0", 4));  // the transparent bottom row: white
  EXPECT_EQ(dib.substr(44, 4), std::string("\0\0\xFF\0", 4));      // opaque red as blue, green, red

  struct Case {
    Pixel pixel;
    std::array<uint8_t, 3> bgr;
  };
  // Each channel is (premultiplied + 65535 − alpha) >> 8 in 16 bits.
  for (const Case& c : std::vector<Case>{{{0, 0, 0, 128}, {127, 127, 127}},
                                         {{255, 0, 0, 128}, {127, 127, 255}},
                                         {{10, 20, 30, 255}, {30, 20, 10}},
                                         {{200, 100, 50, 128}, {152, 177, 228}}}) {
    const std::string one = encodeDIB(picture(1, 1, {c.pixel}));
    EXPECT_EQ((std::array<uint8_t, 3>{uint8_t(one[40]), uint8_t(one[41]), uint8_t(one[42])}), c.bgr);
  }
}

TEST(EncodeDIB, OpaqueImagesComeBackThroughTheDecoder) {
  std::vector<Pixel> pixels;
  for (int i = 0; i < 5 * 3; ++i) pixels.push_back({uint8_t(i * 17), uint8_t(255 - i), uint8_t(i * i), 255});
  const Image image = picture(5, 3, pixels);
  const std::string dib = encodeDIB(image);
  EXPECT_EQ(dib.size(), 40u + 3 * 16);
  expectPicture(decodeDIB(dib), image);
}

}  // namespace
}  // namespace vrel::clipboardformats
