#include "desktopgrid/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vrel::desktopgrid {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A valid device id ending in the digit n.
std::string id(int n) { return std::string(31, '0') + char('0' + n); }

Screen at(int n, double x, double y, double w = 0, double h = 0) { return {id(n), "pc", x, y, w, h}; }

std::string errorText(const Result<void>& r) { return r ? "" : r.error().text(); }

TEST(Validate, Layouts) {
  Layout thirtyThree;
  for (int i = 0; i < 33; ++i) thirtyThree.push_back({std::string(30, 'a') + char('a' + i / 10) + char('0' + i % 10), "", double(i % 8), double(i / 8)});
  Screen longName = at(2, 1, 0);
  longName.Name = std::string(129, 'n');
  Screen fullName = at(2, 1, 0);
  fullName.Name = std::string(128, 'n');
  Screen upperID = at(2, 1, 0);
  upperID.ID = std::string(31, '0') + "A";
  Screen shortID = at(2, 1, 0);
  shortID.ID = std::string(31, '0');

  struct Case {
    const char* name;
    Layout layout;
    std::string geometry;  // ValidateGeometry with local id(1); "" when valid
    std::string full;      // Validate with local id(1)
  };
  const Case cases[] = {
      {"side by side", {at(1, 0, 0), at(2, 1, 0)}, "", ""},
      {"stacked", {at(1, 0, 0), at(2, 0, 1)}, "", ""},
      {"corner only", {at(1, 0, 0), at(2, 1, 1)}, "", std::string(kErrUnreachable)},
      {"overlap", {at(1, 0, 0), at(2, 0.5, 0)}, std::string(kErrOverlap), std::string(kErrOverlap)},
      {"zero width counts as one", {at(1, 0, 0, 0, 0), at(2, 1, 0)}, "", ""},
      {"zero width overlaps at half", {at(1, 0, 0, 0, 0), at(2, 0.5, 0, 2, 1)}, std::string(kErrOverlap),
       std::string(kErrOverlap)},
      {"width too small", {at(1, 0, 0, 0.2), at(2, 1, 0)}, std::string(kErrPlacement), std::string(kErrPlacement)},
      {"smallest and largest sizes", {at(1, 0, 0, 0.25, 8), at(2, 0.25, 0, 8, 0.25)}, "", ""},
      {"width too large", {at(1, 0, 0), at(2, 1, 0, 8.5)}, std::string(kErrPlacement), std::string(kErrPlacement)},
      {"negative height", {at(1, 0, 0), at(2, 1, 0, 1, -1)}, std::string(kErrPlacement),
       std::string(kErrPlacement)},
      {"offset at the limit", {at(1, -64, 64), at(2, -63, 64)}, "", ""},
      {"offset past the limit", {at(1, 0, 0), at(2, 64.5, 0)}, std::string(kErrPlacement),
       std::string(kErrPlacement)},
      {"NaN position", {at(1, 0, 0), at(2, kNaN, 0)}, std::string(kErrDimension), std::string(kErrDimension)},
      {"infinite width", {at(1, 0, 0), at(2, 1, 0, kInf)}, std::string(kErrDimension), std::string(kErrDimension)},
      {"upper-case id", {at(1, 0, 0), upperID}, std::string(kErrIdentity), std::string(kErrIdentity)},
      {"short id", {at(1, 0, 0), shortID}, std::string(kErrComputer), std::string(kErrComputer)},
      {"name of 129 bytes", {at(1, 0, 0), longName}, std::string(kErrComputer), std::string(kErrComputer)},
      {"name of 128 bytes", {at(1, 0, 0), fullName}, "", ""},
      {"size is checked before the id's letters", {at(1, 0, 0), Screen{upperID.ID, "", 1, 0, 0.1, 0}},
       std::string(kErrPlacement), std::string(kErrPlacement)},
      {"same id twice", {at(1, 0, 0), at(1, 1, 0)}, std::string(kErrDuplicate), std::string(kErrDuplicate)},
      {"local missing", {at(2, 0, 0), at(3, 1, 0)}, std::string(kErrLocalMissing),
       std::string(kErrLocalMissing)},
      {"one screen", {at(1, 0, 0)}, "", std::string(kErrTooFew)},
      {"no screen", {}, std::string(kErrScreenCount), std::string(kErrTooFew)},
      {"33 screens", thirtyThree, std::string(kErrScreenCount), std::string(kErrScreenCount)},
      {"gap within tolerance", {at(1, 0, 0), at(2, 1 + 5e-7, 0)}, "", ""},
      {"gap past tolerance", {at(1, 0, 0), at(2, 1 + 2e-6, 0)}, "", std::string(kErrUnreachable)},
      {"overlap within tolerance", {at(1, 0, 0), at(2, 1 - 5e-7, 0)}, "", ""},
      {"side shared over less than the tolerance", {at(1, 0, 0), at(2, 1, 1 - 5e-7)}, "",
       std::string(kErrUnreachable)},
      {"reached through a screen listed later", {at(3, 2, 0), at(1, 0, 0), at(2, 1, 0)}, "", ""},
      {"island of two", {at(1, 0, 0), at(2, 1, 0), at(3, 5, 0), at(4, 6, 0)}, "", std::string(kErrUnreachable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(ValidateGeometry(c.layout, id(1))), c.geometry);
    EXPECT_EQ(errorText(Validate(c.layout, id(1))), c.full);
  }
}

TEST(Route, Neighbours) {
  // A tall screen with two stacked neighbours on its right, one above and one on its left.
  const Layout layout = {at(1, 0, 0, 1, 2), at(2, 1, 0), at(3, 1, 1), at(4, 0, -1), at(5, -2, 0.5, 2, 1)};
  struct Case {
    const char* name;
    std::string from;
    std::string edge;
    double p;
    std::optional<int> to;  // the entered screen's number
    double fraction;
  };
  const Case cases[] = {
      {"into the upper one", id(1), "right", 0.25, 2, 0.5},
      {"the boundary belongs to the lower one", id(1), "right", 0.5, 3, 0},
      {"end point of the last span", id(1), "right", 1, 3, 1},
      {"fraction clamped below", id(1), "right", -3, 2, 0},
      {"up", id(1), "top", 0.5, 4, 0.5},
      {"left into a neighbour offset by half", id(1), "left", 0.5, 5, 0.5},
      {"left past the neighbour's end", id(1), "left", 0.9, std::nullopt, 0},
      {"no neighbour below", id(1), "bottom", 0.5, std::nullopt, 0},
      {"back from the lower one", id(3), "left", 0.5, 1, 0.75},
      {"NaN fraction", id(1), "right", kNaN, std::nullopt, 0},
      {"unknown id", id(9), "right", 0.5, std::nullopt, 0},
      {"edge all", id(1), "all", 0.5, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = Route(layout, c.from, c.edge, c.p);
    ASSERT_EQ(entry.has_value(), c.to.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->screen.ID, id(*c.to));
    EXPECT_NEAR(entry->fraction, c.fraction, 1e-9);
  }
}

TEST(Route, CornerNeighbourIsNoCandidate) {
  const Layout layout = {at(1, 0, 0), at(2, 1, 1)};
  EXPECT_FALSE(Route(layout, id(1), "right", 1).has_value());
  EXPECT_FALSE(Route(layout, id(1), "bottom", 1).has_value());
}

TEST(Segments, SharedEdgeParts) {
  struct Case {
    const char* name;
    Layout layout;
    std::string of;
    std::vector<EdgeSegment> want;
  };
  const Case cases[] = {
      {"lower half on the right", {at(1, 0, 0, 1, 2), at(2, 1, 1)}, id(1), {{id(2), "right", 0.5, 1}}},
      {"seen from the small one", {at(1, 0, 0, 1, 2), at(2, 1, 1)}, id(2), {{id(1), "left", 0, 1}}},
      {"neighbours in layout order",
       {at(1, 0, 0, 2, 1), at(3, 0.5, 1), at(2, -1, 0), at(4, 1, -1, 2, 1)},
       id(1),
       {{id(3), "bottom", 0.25, 0.75}, {id(2), "left", 0, 1}, {id(4), "top", 0.5, 1}}},
      {"corner only", {at(1, 0, 0), at(2, 1, 1)}, id(1), {}},
      {"unknown id", {at(1, 0, 0), at(2, 1, 0)}, id(9), {}},
      {"empty id", {at(1, 0, 0), at(2, 1, 0)}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Segments(c.layout, c.of), c.want);
  }
}

}  // namespace
}  // namespace vrel::desktopgrid
