// A virtual pointer inside one remote screen, in that screen's pixels.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrel::desktopgrid {

// The edge a move pushed through ("" when the pointer stayed inside) and the fraction
// along that edge from its top or left end.
struct Leave {
  std::string_view edge;
  double fraction = 0;
};

struct Cursor {
  double X = 0;  // 0 at the left
  double Y = 0;  // 0 at the top
  int32_t Width = 0;
  int32_t Height = 0;

  // Places the cursor just inside `edge` at fraction p; an unknown edge leaves it alone.
  void Enter(std::string_view edge, double p);
  // Moves by (dx, dy), clamped to the screen. A blocked move (a button held, for
  // instance) never leaves.
  Leave Move(int32_t dx, int32_t dy, bool blocked);
};

}  // namespace vrel::desktopgrid
