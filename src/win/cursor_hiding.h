// Hiding the cursor for the whole desktop: MagInitialize, MagUninitialize, MagShowSystemCursor.
//
// As with the Magnification API, the calls work only on the thread that initialised it: from
// another thread they fail with ERROR_INVALID_OPERATION and change nothing. A thread that
// ends uninitialises, and the cursor shows again.
#pragma once

#include "base/result.h"

namespace vrel::win {

class CursorHiding {
 public:
  virtual ~CursorHiding() = default;

  virtual Result<void> magInitialize() = 0;
  virtual Result<void> magUninitialize() = 0;
  // true shows the cursor, false hides it.
  virtual Result<void> magShowSystemCursor(bool show) = 0;
};

}  // namespace vrel::win
