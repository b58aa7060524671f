// vrel-picture-check SIDE PNG...: ends with status 1 when a picture holds a pure-black square
// larger than SIDE × SIDE pixels (an unpainted window), naming the picture and where; 2 on a
// usage error or an unreadable picture.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "clipboardformats/png_codec.h"
#include "picture_check.h"

int main(int argc, char** argv) {
  const int side = argc >= 3 ? std::atoi(argv[1]) : 0;
  if (side < 1) {
    std::fprintf(stderr, "usage: %s SIDE PNG...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    auto bytes = vrel::readFileBounded(argv[i], 64 << 20);
    auto image = bytes ? vrel::clipboardformats::decodePNG(*bytes) : std::unexpected(bytes.error());
    if (!image) {
      std::fprintf(stderr, "%s: %s\n", argv[i], image.error().text().c_str());
      return 2;
    }
    if (auto at = vrel::e2e::findBlackSquare(*image, side + 1)) {
      std::fprintf(stderr, "%s: a black area larger than %d x %d pixels at %d, %d\n", argv[i], side, side, at->x, at->y);
      status = 1;
    }
  }
  return status;
}
