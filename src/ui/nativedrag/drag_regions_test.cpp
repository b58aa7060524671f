#include "ui/nativedrag/drag_regions.h"

#include <gtest/gtest.h>

namespace vrel::ui {
namespace {

json::Value parsed(std::string_view text) { return json::parse(text, json::Mode{}).value(); }

std::string rows(int count) {
  std::string text = R"({"event":"drag_edge","enabled":true,"regions":[)";
  for (int i = 0; i < count; ++i) text += std::string(i > 0 ? "," : "") + R"({"edge":"left","minimum":0,"maximum":1})";
  return text + "]}";
}

TEST(NativeDragRegions, KeepsOnlyValidSpansOfAtMost128Rows) {
  struct Case {
    const char* name;
    std::string event;
    std::vector<NativeDragRegion> want;
  };
  const std::vector<Case> cases = {
      {"the event itself is the single span",
       R"({"event":"drag_edge","enabled":true,"edge":"right","minimum":0.25,"maximum":0.75,"peer_id":"p1"})",
       {{"p1", "right", 0.25, 0.75}}},
      {"regions win over the event's own span",
       R"({"edge":"right","minimum":0,"maximum":1,"regions":[{"edge":"top","minimum":0,"maximum":0.5}]})",
       {{"", "top", 0, 0.5}}},
      {"regions that are not a list give none", R"({"edge":"right","minimum":0,"maximum":1,"regions":{}})", {}},
      {"128 rows are kept", rows(128), std::vector<NativeDragRegion>(128, {"", "left", 0, 1})},
      {"129 rows give none", rows(129), {}},
      {"an empty span is skipped", R"({"edge":"left","minimum":0.5,"maximum":0.5})", {}},
      {"a span out of 0…1 is skipped", R"({"regions":[{"edge":"left","minimum":-0.1,"maximum":0.5},)"
                                        R"({"edge":"left","minimum":0.5,"maximum":1.5}]})", {}},
      {"bad rows are skipped, good ones kept",
       R"({"regions":[1,{"edge":"middle","minimum":0,"maximum":1},{"edge":"left","minimum":"0","maximum":1},)"
       R"({"edge":"bottom","minimum":0,"maximum":1,"peer_id":7}]})",
       {{"", "bottom", 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nativeDragRegions(parsed(c.event)), c.want);
  }
}

TEST(NativeDragRegions, StripsLeaveTheCornersFreeAndSkipEmptyOnes) {
  struct Case {
    const char* name;
    NativeDragRegion region;
    int x, y, width, height;
    std::optional<win::RECT> want;
  };
  const std::vector<Case> cases = {
      {"left, whole side", {"", "left", 0, 1}, 0, 0, 1920, 1080, win::RECT{0, 24, 8, 1056}},
      {"right, whole side", {"", "right", 0, 1}, 0, 0, 1920, 1080, win::RECT{1912, 24, 1920, 1056}},
      {"top, a span", {"", "top", 0.25, 0.5}, 0, 0, 1920, 1080, win::RECT{480, 0, 960, 8}},
      {"bottom on a screen left of the first", {"", "bottom", 0, 1}, -1280, -200, 3200, 1280,
       win::RECT{-1256, 1072, 1896, 1080}},
      {"fractions truncated", {"", "left", 0.1234, 0.5678}, 0, 0, 1000, 1000, win::RECT{0, 123, 8, 567}},
      {"a span within the corner gap", {"", "left", 0, 0.02}, 0, 0, 1000, 1000, std::nullopt},
      {"a span in the far corner", {"", "top", 0.98, 1}, 0, 0, 1000, 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = stripRect(c.region, c.x, c.y, c.width, c.height);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

}  // namespace
}  // namespace vrel::ui
