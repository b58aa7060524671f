#include "desktopgrid/grid_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::desktopgrid {
namespace {

const std::string kA(32, 'a');
const std::string kB(32, 'b');

TEST(GridJson, LayoutRoundTrip) {
  const Layout layout = {{kA, "Bureau", 0, 0, 0, 0}, {kB, "Portable <2>", 1, -0.5, 1.5, 0.75}};
  const std::string text = json::encode(layout).value();
  EXPECT_EQ(text, R"([{"id":")" + kA + R"(","name":"Bureau","x":0,"y":0},{"id":")" + kB +
                      R"(","name":"Portable \u003c2\u003e","x":1,"y":-0.5,"width":1.5,"height":0.75}])");
  EXPECT_EQ(json::decode<Layout>(text, json::kStrict).value(), layout);
}

TEST(GridJson, StrictReading) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"unknown key", R"([{"id":"x","name":"n","x":0,"y":0,"depth":1}])", R"(json: unknown field "depth")"},
      {"wrong type", R"([{"id":"x","x":"0"}])", R"(json: cannot unmarshal string into field "x" of type float64)"},
      {"duplicate key", R"([{"id":"x","id":"y"}])", R"(json: duplicate field "id")"},
      {"upper-case key", R"([{"ID":"x"}])", R"(json: unknown field "ID")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::decode<Layout>(c.text, json::kStrict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // Left-out sizes read as 0, that is one grid unit.
  Layout layout = json::decode<Layout>(R"([{"id":"x","name":"","x":2,"y":3}])", json::kStrict).value();
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].W(), 1);
  EXPECT_TRUE(json::decode<Layout>("null", json::kStrict).value().empty());
}

TEST(GridJson, SegmentsRoundTrip) {
  const std::vector<EdgeSegment> segments = {{kB, "right", 0.5, 1}, {kA, "top", 0, 0.25}};
  const std::string text = json::encode(segments).value();
  EXPECT_EQ(text, R"([{"peer_id":")" + kB + R"(","edge":"right","minimum":0.5,"maximum":1},{"peer_id":")" + kA +
                      R"(","edge":"top","minimum":0,"maximum":0.25}])");
  EXPECT_EQ(json::decode<std::vector<EdgeSegment>>(text, json::kStrict).value(), segments);
}

TEST(GridJson, NonFiniteNumbersAreNotWritten) {
  const Layout layout = {{kA, "", std::numeric_limits<double>::infinity(), 0, 0, 0}};
  EXPECT_FALSE(json::encode(layout));
}

}  // namespace
}  // namespace vrel::desktopgrid
