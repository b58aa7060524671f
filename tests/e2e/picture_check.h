// Checks of the interface's pictures (scripts/ui-pages): a window that paints nothing shows
// the snapshot's black where its pixels should be.
#pragma once

#include <optional>

#include "clipboardformats/image.h"

namespace vrel::e2e {

struct PixelAt {
  int x = 0, y = 0;
};

// The top-left corner of the first square of `side` × `side` pure-black (0, 0, 0) pixels, row
// by row; nullopt when there is none.
std::optional<PixelAt> findBlackSquare(const clipboardformats::Image& image, int side);

}  // namespace vrel::e2e
