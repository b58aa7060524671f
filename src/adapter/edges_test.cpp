#include "adapter/edges.h"

#include <gtest/gtest.h>

#include <climits>

#include "adapter/windows_mouse.h"
#include "win/constants.h"

namespace vrel::adapter {
namespace {

const Screen kScreens{-1280, -200, 3200, 1280};

TEST(Edges, PositionsInsideEachEdge) {
  struct Case {
    const char* edge;
    double y;
    int32_t inset;
    winPoint want;
  } cases[] = {
      {"left", 0, 3, {-1277, -200}},
      {"left", 1, 3, {-1277, 1079}},
      {"right", 0.5, 3, {1916, 440}},  // 0.5 * 1279 = 639.5 rounds away from zero
      {"top", 1, 2, {1919, -198}},
      {"bottom", -4, 2, {-1280, 1077}},  // the fraction is clamped
      {"middle", 0.5, 3, {-1277, 440}},  // not an edge: placed like left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.y));
    EXPECT_EQ(edgePosition(kScreens, c.edge, c.y, c.inset), c.want);
  }
}

TEST(Edges, FractionAlongAnEdgeRoundTrips) {
  EXPECT_DOUBLE_EQ(normalizeEntry(kScreens, "left", {-1280, -200}), 0);
  EXPECT_DOUBLE_EQ(normalizeEntry(kScreens, "right", {1919, 1079}), 1);
  EXPECT_DOUBLE_EQ(normalizeEntry(kScreens, "top", {5000, 0}), 1);
  for (double y : {0.0, 0.25, 0.5, 1.0}) {
    winPoint p = edgePosition(kScreens, "bottom", y, 3);
    EXPECT_NEAR(normalizeEntry(kScreens, "bottom", p), y, 1.0 / 3199);
  }
  // A one-pixel screen does not divide by zero.
  EXPECT_DOUBLE_EQ(normalizeEntry({0, 0, 1, 1}, "left", {0, 0}), 0);
}

TEST(Edges, NamesAndOpposites) {
  for (auto edge : {"left", "right", "top", "bottom"}) EXPECT_TRUE(ValidEdge(edge));
  for (auto edge : {"all", "Left", "", "left "}) EXPECT_FALSE(ValidEdge(edge));
  EXPECT_EQ(OppositeEdge("left"), "right");
  EXPECT_EQ(OppositeEdge("top"), "bottom");
  EXPECT_EQ(OppositeEdge("all"), "");
}

TEST(SourceDelta, ScaledRoundedAtLeastOneAndWithin32Bits) {
  struct Case {
    int32_t value;
    double gain;
    int32_t want;
  } cases[] = {
      {0, 3, 0},           {1, 0.3, 1},      {-1, 0.3, -1},          {5, 0.5, 3},
      {-5, 0.5, -3},       {10, 0, 10},      {10, -2, 10},           {INT32_MAX, 8, INT32_MAX},
      {INT32_MIN, 8, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " x " + std::to_string(c.gain));
    EXPECT_EQ(scaleSourceDelta(c.value, c.gain), c.want);
  }
}

TEST(SourceEvents, ButtonAndWheelMessages) {
  auto high = [](int16_t v) { return static_cast<win::DWORD>(static_cast<uint16_t>(v)) << 16; };
  auto button = [](win::UINT message, win::DWORD data) {
    auto e = windowsSourceEvent(message, data);
    return e ? e->Button + (e->Down ? " down" : " up") : std::string("none");
  };
  EXPECT_EQ(button(win::WM_LBUTTONDOWN, 0), "left down");
  EXPECT_EQ(button(win::WM_RBUTTONUP, 0), "right up");
  EXPECT_EQ(button(win::WM_MBUTTONDOWN, 0), "middle down");
  EXPECT_EQ(button(win::WM_XBUTTONDOWN, high(2)), "x2 down");
  EXPECT_EQ(button(win::WM_XBUTTONUP, high(1)), "x1 up");
  EXPECT_EQ(button(win::WM_MOUSEMOVE, 0), "none");

  auto wheel = windowsSourceEvent(win::WM_MOUSEWHEEL, high(-240));
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->Type, "wheel");
  EXPECT_EQ(wheel->Vertical, -240);
  EXPECT_EQ(wheel->Horizontal, 0);
  auto hwheel = windowsSourceEvent(win::WM_MOUSEHWHEEL, high(120));
  ASSERT_TRUE(hwheel);
  EXPECT_EQ(hwheel->Horizontal, 120);
  EXPECT_EQ(hwheel->Vertical, 0);
}

}  // namespace
}  // namespace vrel::adapter
