#include "picture_check.h"

#include <vector>

namespace vrel::e2e {

std::optional<PixelAt> findBlackSquare(const clipboardformats::Image& image, int side) {
  if (side < 1) return std::nullopt;
  std::vector<int> run(size_t(image.width), 0);     // black pixels ending here on this row
  std::vector<int> column(size_t(image.width), 0);  // rows above ending here with `run` >= side
  for (int y = 0; y < image.height; ++y) {
    int across = 0;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      across = p[0] == 0 && p[1] == 0 && p[2] == 0 ? across + 1 : 0;
      run[size_t(x)] = across;
      column[size_t(x)] = across >= side ? column[size_t(x)] + 1 : 0;
      if (column[size_t(x)] >= side) return PixelAt{x - side + 1, y - side + 1};
    }
  }
  return std::nullopt;
}

}  // namespace vrel::e2e
