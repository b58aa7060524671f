#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "clipboardformats/png_codec.h"
#include "win/errors.h"
#include "win/gdi/gdi_test_support.h"
#include "win/gdi/resources.h"

namespace vrel::win {
namespace {

using test_support::DrawingTest;

constexpr COLORREF kBlue = RGB(0, 0, 255);

std::string solidPNG(int side, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto image = clipboardformats::Image::blank(side, side);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = r;
    image.rgba[i + 1] = g;
    image.rgba[i + 2] = b;
    image.rgba[i + 3] = a;
  }
  return clipboardformats::encodePNG(image).value();
}

std::span<const std::byte> bytes(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }

// A 32-bit bitmap icon image: its header with the doubled height, then BGRA rows from the
// bottom (the mask is left out, as the alpha tells all).
std::string dibImage(int side, uint8_t r, uint8_t g, uint8_t b) {
  std::string s;
  put32(s, 40);
  put32(s, side);
  put32(s, side * 2);
  put16(s, 1);
  put16(s, 32);
  s.append(24, '\0');
  for (int i = 0; i < side * side; ++i) s += std::string{char(b), char(g), char(r), char(255)};
  return s;
}

std::string icoFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string dir;
  put16(dir, 0);
  put16(dir, 1);
  put16(dir, uint16_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  std::string data;
  for (const auto& [side, image] : images) {
    dir += char(side >= 256 ? 0 : side);
    dir += char(side >= 256 ? 0 : side);
    dir.append(2, '\0');
    put16(dir, 1);
    put16(dir, 32);
    put32(dir, uint32_t(image.size()));
    put32(dir, offset + uint32_t(data.size()));
    data += image;
  }
  return dir + data;
}

TEST_F(DrawingTest, IconFromPngIsStretchedAndBlendedByItsAlpha) {
  HDC dc = memorySurface(20, 20, kBlue);
  const std::string png = solidPNG(4, 255, 0, 0, 128);
  HICON icon = g->createIconFromResourceEx(bytes(png), true, kIconResourceVersion, 0, 0, 0).value();
  EXPECT_EQ(g->getGuiResources(GR_USEROBJECTS), 1u);
  ASSERT_TRUE(g->drawIconEx(dc, 2, 2, icon, 8, 8, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_EQ(g->getPixel(dc, 2, 2), RGB(128, 0, 127));
  EXPECT_EQ(g->getPixel(dc, 9, 9), RGB(128, 0, 127));
  EXPECT_EQ(g->getPixel(dc, 10, 10), kBlue);
  EXPECT_EQ(g->getPixel(dc, 1, 1), kBlue);
  EXPECT_TRUE(g->destroyIcon(icon));
  EXPECT_FALSE(g->destroyIcon(icon));
  EXPECT_EQ(g->getGuiResources(GR_USEROBJECTS), 0u);

  auto wrongVersion = g->createIconFromResourceEx(bytes(png), true, 0x20000, 0, 0, 0);
  ASSERT_FALSE(wrongVersion);
  EXPECT_EQ(errorCode(wrongVersion.error()), ERROR_INVALID_PARAMETER);
  auto garbage = g->createIconFromResourceEx(bytes(std::string("not an image")), true, kIconResourceVersion, 0, 0, 0);
  EXPECT_FALSE(garbage);
}

TEST_F(DrawingTest, ProgramIconGroupGivesTheNearestImageAtTheAskedSize) {
  HDC dc = memorySurface(64, 64, kBlue);
  struct Case {
    int size;
    COLORREF colour;  // the 16-pixel image is red, the 48-pixel one green
  };
  for (const Case& c : {Case{16, RGB(255, 0, 0)}, Case{20, RGB(0, 255, 0)}, Case{64, RGB(0, 255, 0)}}) {
    SCOPED_TRACE(c.size);
    HICON icon = g->loadImage(HINSTANCE{1}, 1, IMAGE_ICON, c.size, c.size, LR_DEFAULTCOLOR).value();
    ASSERT_TRUE(g->drawIconEx(dc, 0, 0, icon, 0, 0, 0, HBRUSH{}, DI_NORMAL));
    EXPECT_EQ(g->getPixel(dc, c.size - 1, c.size - 1), c.colour);
    if (c.size < 64) {
      EXPECT_EQ(g->getPixel(dc, c.size, c.size), kBlue);
    }
    EXPECT_TRUE(g->destroyIcon(icon));
    HBRUSH blue = g->createSolidBrush(kBlue).value();
    g->fillRect(dc, RECT{0, 0, 64, 64}, blue);
    g->deleteObject(blue);
  }
  auto none = g->loadImage(HINSTANCE{1}, 2, IMAGE_ICON, 16, 16, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(errorCode(none.error()), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_TRUE(resources::embeddedFile("platforms/platform-test.png"));
  EXPECT_FALSE(resources::embeddedFile("platforms/platform-none.png"));
}

TEST_F(DrawingTest, IconFileGivesItsNearestImage) {
  const auto path = std::filesystem::temp_directory_path() / ("vrel-icon-" + std::to_string(::getpid()) + ".ico");
  {
    std::ofstream out(path, std::ios::binary);
    out << icoFile({{2, dibImage(2, 255, 0, 0)}, {32, solidPNG(32, 0, 255, 0, 255)}});
  }
  HDC dc = memorySurface(40, 40, kBlue);
  HICON small = g->loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 2, 2, LR_LOADFROMFILE).value();
  HICON large = g->loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 20, 20, LR_LOADFROMFILE).value();
  g->drawIconEx(dc, 0, 0, small, 0, 0, 0, HBRUSH{}, DI_NORMAL);
  EXPECT_EQ(g->getPixel(dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(g->getPixel(dc, 2, 2), kBlue);
  g->drawIconEx(dc, 10, 10, large, 0, 0, 0, HBRUSH{}, DI_NORMAL);
  EXPECT_EQ(g->getPixel(dc, 29, 29), RGB(0, 255, 0));
  EXPECT_EQ(g->getPixel(dc, 30, 30), kBlue);
  EXPECT_TRUE(g->destroyIcon(small));
  EXPECT_TRUE(g->destroyIcon(large));
  std::filesystem::remove(path);

  auto missing = g->loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 20, 20, LR_LOADFROMFILE);
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorCode(missing.error()), ERROR_FILE_NOT_FOUND);
}

TEST_F(DrawingTest, SystemApplicationIconIsSharedAndNeverDestroyed) {
  HICON first = g->loadIcon(HINSTANCE{}, IDI_APPLICATION).value();
  EXPECT_EQ(g->loadIcon(HINSTANCE{}, IDI_APPLICATION).value(), first);
  EXPECT_FALSE(g->destroyIcon(first));
  EXPECT_EQ(g->getGuiResources(GR_USEROBJECTS), 0u);
  HDC dc = memorySurface(40, 40, kBlue);
  ASSERT_TRUE(g->drawIconEx(dc, 0, 0, first, 0, 0, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_NE(g->getPixel(dc, 16, 16), kBlue);
}

TEST_F(DrawingTest, SystemCursorsAreSharedPerIdAndProgramCursorsAreNone) {
  const HCURSOR arrow = g->loadCursor(HINSTANCE{}, IDC_ARROW).value();
  EXPECT_EQ(g->loadCursor(HINSTANCE{}, IDC_ARROW).value(), arrow);
  EXPECT_NE(g->loadCursor(HINSTANCE{}, IDC_HAND).value(), arrow);
  EXPECT_EQ(errorCode(g->loadCursor(HINSTANCE{}, 1).error()), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(errorCode(g->loadCursor(HINSTANCE{7}, IDC_ARROW).error()), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(g->getGuiResources(GR_USEROBJECTS), 0u);
  EXPECT_EQ(g->getGuiResources(GR_GDIOBJECTS), 0u);
}

}  // namespace
}  // namespace vrel::win
