#include "picture_check.h"

#include <gtest/gtest.h>

namespace vrel::e2e {
namespace {

// A grey picture with a black rectangle.
clipboardformats::Image withBlack(int width, int height, int left, int top, int right, int bottom, uint8_t red = 0) {
  auto image = clipboardformats::Image::blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool black = x >= left && x < right && y >= top && y < bottom;
      uint8_t* p = image.pixel(x, y);
      p[0] = black ? red : 40;
      p[1] = black ? 0 : 40;
      p[2] = black ? 0 : 40;
      p[3] = 255;
    }
  }
  return image;
}

TEST(PictureCheck, FindsABlackSquareOfTheSideOnly) {
  struct Case {
    const char* what;
    clipboardformats::Image image;
    std::optional<std::pair<int, int>> found;
  };
  const Case cases[] = {
      {"9 x 9 inside", withBlack(40, 30, 10, 5, 19, 14), std::pair{10, 5}},
      {"8 x 8 only", withBlack(40, 30, 10, 5, 18, 13), std::nullopt},
      {"a long strip 8 high", withBlack(40, 30, 0, 5, 40, 13), std::nullopt},
      {"a wide area in a corner", withBlack(40, 30, 25, 18, 40, 30), std::pair{25, 18}},
      {"nearly black is painted", withBlack(40, 30, 10, 5, 30, 25, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto at = findBlackSquare(c.image, 9);
    ASSERT_EQ(at.has_value(), c.found.has_value());
    if (at) {
      EXPECT_EQ(std::pair(at->x, at->y), *c.found);
    }
  }
}

}  // namespace
}  // namespace vrel::e2e
