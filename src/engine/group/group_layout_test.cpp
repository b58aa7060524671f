#include "engine/group/group_layout.h"

#include <gtest/gtest.h>

#include "engine/group/layout_members.h"

namespace vrel::engine {
namespace {

using desktopgrid::Layout;
using desktopgrid::Screen;

const std::string kLocal(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kD(32, 'd');

TEST(GroupLayoutFile, CompactArrayWithSizesLeftOutWhenZero) {
  const Layout layout = {{kLocal, "Bureau", 0, 0, 0, 0}, {kB, "Portable", 1, -0.25, 1.5, 0}};
  EXPECT_EQ(encodeGroupLayout(layout).value(),
            R"([{"id":")" + kLocal + R"(","name":"Bureau","x":0,"y":0},{"id":")" + kB +
                R"(","name":"Portable","x":1,"y":-0.25,"width":1.5}])");
}

TEST(GroupLayoutFile, LenientReading) {
  struct Case {
    const char* name;
    std::string text;
    Layout want;
  };
  const Case cases[] = {
      {"keys in any case", R"([{"ID":")" + kB + R"(","Name":"N","X":2,"Y":3,"WIDTH":0.5}])", {{kB, "N", 2, 3, 0.5, 0}}},
      {"unknown keys ignored", R"([{"id":")" + kB + R"(","x":1,"y":0,"depth":4,"extra":{"a":[1]}}])", {{kB, "", 1, 0, 0, 0}}},
      {"last of repeated keys", R"([{"id":")" + kB + R"(","x":1,"X":2,"y":0}])", {{kB, "", 2, 0, 0, 0}}},
      {"invalid UTF-8 in a name", "[{\"id\":\"" + kB + "\",\"name\":\"a\xff\",\"x\":0,\"y\":0}]", {{kB, "a\xEF\xBF\xBD", 0, 0, 0, 0}}},
      {"blanks around", " [ ] \n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = decodeGroupLayout(c.text);
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(*layout, c.want);
  }
}

TEST(GroupLayoutFile, LoadedOnlyWhenItDecodesAndHoldsThisComputer) {
  const std::string good = R"([{"id":")" + kLocal + R"(","name":"L","x":0,"y":0},{"id":")" + kB + R"(","name":"B","x":1,"y":0}])";
  EXPECT_EQ(groupLayoutFromFile(good, kLocal).size(), 2u);

  struct Case {
    const char* name;
    Result<std::string> content;
  };
  const Case cases[] = {
      {"unreadable", Error("open: no such file or directory")},
      {"not JSON", std::string("{")},
      {"an object", std::string(R"({"id":")" + kLocal + R"("})")},
      {"text after the array", good + "x"},
      {"wrong type", std::string(R"([{"id":")" + kLocal + R"(","x":"0","y":0}])")},
      {"empty array", std::string("[]")},
      {"overlapping screens", std::string(R"([{"id":")" + kLocal + R"(","x":0,"y":0},{"id":")" + kB + R"(","x":0.5,"y":0}])")},
      {"without this computer", std::string(R"([{"id":")" + kB + R"(","x":0,"y":0}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(groupLayoutFromFile(c.content, kLocal).empty());
  }
}

// Pairs B, C and D are paired; the local computer is at the origin.
class Members : public ::testing::Test {
 protected:
  std::optional<Layout> change(Layout current, std::string_view id, bool add) {
    return changedMembers(std::move(current), local, config, pairName, id, add);
  }

  LocalComputer local{kLocal, "Poste"};
  store::Configuration config;
  PairNameLookup pairName = [](std::string_view id) -> std::optional<std::string> {
    if (id == kB) return "B";
    if (id == kC) return "C";
    if (id == kD) return "D";
    return std::nullopt;
  };
};

TEST_F(Members, FirstLayoutPlacesTheOtherScreenAtThePreferredEdge) {
  config.ScreenLocalScale = 2;
  config.ScreenRemoteScale = 1;
  config.ScreenOffset = 0.25;
  // start = (0.25 + 0.5) * 2 - 0.5 * 1 = 1
  struct Case {
    std::string edge;
    double x, y;
  };
  const Case cases[] = {{"top", 1, -1}, {"left", -1, 1}, {"bottom", 1, 2}, {"right", 2, 1}, {"", 2, 1}, {"middle", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    config.PreferredEdge = c.edge;
    const Layout want = {{kLocal, "Poste", 0, 0, 2, 2}, {kB, "B", c.x, c.y, 1, 1}};
    EXPECT_EQ(change({}, kB, true), want);
  }
}

TEST_F(Members, FirstLayoutFollowsTheRememberedPlan) {
  config.PreferredEdge = "left";
  const Screen localScreen{kLocal, "Poste", 0, 0, 1, 1};
  const Screen b{kB, "B", -1, 0, 1, 1};
  struct Case {
    const char* name;
    std::optional<store::SharingPlan> plan;
    std::string id;
    bool add;
    std::optional<Layout> want;
  };
  const Case cases[] = {
      {"no plan, add", std::nullopt, kC, true, Layout{localScreen, {kC, "C", -1, 0, 1, 1}}},
      {"plan to B, add C", store::SharingPlan{"local", kB, "left"}, kC, true,
       Layout{localScreen, b, {kC, "C", 1, 0, 0, 0}}},
      {"plan to B, add B", store::SharingPlan{"local", kB, "left"}, kB, true, Layout{localScreen, b}},
      {"plan to B, remove B", store::SharingPlan{"remote", kB, "left"}, kB, false, Layout{localScreen}},
      {"plan to B, remove C", store::SharingPlan{"local", kB, "left"}, kC, false, Layout{localScreen, b}},
      {"no plan, remove", std::nullopt, kC, false, Layout{localScreen}},
      {"group plan is no base", store::SharingPlan{"group", kB, ""}, kC, true, Layout{localScreen, {kC, "C", -1, 0, 1, 1}}},
      {"plan to an unpaired computer", store::SharingPlan{"local", std::string(32, 'e'), "left"}, kC, true,
       Layout{localScreen, {kC, "C", -1, 0, 1, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    config.LastSharing = k.plan;
    EXPECT_EQ(change({}, k.id, k.add), k.want);
  }
}

TEST_F(Members, EditsOfAnExistingLayout) {
  const Layout current = {{kLocal, "Poste", 0, 0, 0, 0}, {kB, "B", 1, 0, 2, 1}, {kC, "C", 2, 1, 0, 0}};
  struct Case {
    const char* name;
    std::string id;
    bool add;
    std::optional<Layout> want;
  };
  const Case cases[] = {
      {"add a member", kB, true, std::nullopt},
      {"remove a non-member", kD, false, std::nullopt},
      {"remove keeps the others in place", kB, false, Layout{current[0], current[2]}},
      // B and C both end at x 3: the new screen goes right of B, the first of them.
      {"add right of the first rightmost", kD, true, Layout{current[0], current[1], current[2], {kD, "D", 3, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(change(current, c.id, c.add), c.want);
  }
}

TEST_F(Members, UnpairedScreensDropped) {
  const Screen localScreen{kLocal, "Poste", 0, 0, 0, 0};
  const Screen b{kB, "B", 1, 0, 0, 0};
  const Screen gone{std::string(32, 'e'), "E", 2, 0, 0, 0};
  EXPECT_EQ(withoutUnpaired({localScreen, gone, b}, kLocal, pairName), (Layout{localScreen, b}));
  EXPECT_EQ(withoutUnpaired({localScreen, b}, kLocal, pairName), std::nullopt);
  EXPECT_EQ(withoutUnpaired({}, kLocal, pairName), std::nullopt);
}

}  // namespace
}  // namespace vrel::engine
