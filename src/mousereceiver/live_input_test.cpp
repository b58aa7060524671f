#include "mousereceiver/live_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mousereceiver/testing_fakes.h"

namespace vrel::mousereceiver {
namespace {

using testing::FakeFullMouse;
using testing::FakeHost;
using testing::FakeMouse;
using testing::FakeTextKeyMouse;
using Calls = std::vector<std::string>;

const std::string kPeer = "0123456789abcdef0123456789abcdef";

TEST(ScaledScroll, CarriesTheFractionsAndClamps) {
  struct Case {
    const char* name;
    double scale;
    std::vector<int32_t> values;
    std::vector<int32_t> want;
    std::vector<double> remainders;
  };
  const Case cases[] = {
      {"half speed", 0.5, {1, 1, 1}, {0, 1, 0}, {0.5, 0, 0.5}},
      {"one and a half", 1.5, {1, 1}, {1, 2}, {0.5, 0}},
      {"zero counts as one", 0, {3, -2}, {3, -2}, {0, 0}},
      {"negative keeps its sign", 0.5, {-1, -1, 1}, {0, -1, 0}, {-0.5, 0, 0.5}},
      {"turning back", 0.75, {1, -1}, {0, 0}, {0.75, 0}},
      {"clamped high", 1e6, {12000}, {std::numeric_limits<int32_t>::max()}, {0}},
      {"clamped low", 1e6, {-12000}, {std::numeric_limits<int32_t>::min()}, {0}},
      {"not a number", std::nan(""), {5}, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double remainder = 0;
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(scaledScroll(c.values[i], remainder, c.scale), c.want[i]) << "step " << i;
      EXPECT_DOUBLE_EQ(remainder, c.remainders[i]) << "step " << i;
    }
  }
}

TEST(LiveInput, WheelInjectsOnlyWholeScaledUnitsAndKeepsEachAxisRemainder) {
  FakeFullMouse mouse;
  FakeHost host;
  host.scale = 0.5;
  LiveInput input(mouse, host, kPeer);

  // Less than a unit on both axes: carried, nothing injected, still a success.
  ASSERT_TRUE(input.Wheel(1, 1));
  EXPECT_EQ(mouse.log.calls(), Calls{});
  // The vertical fraction completes; the horizontal one waits for a horizontal amount.
  ASSERT_TRUE(input.Wheel(1, 0));
  EXPECT_EQ(mouse.log.calls(), Calls{"wheel 1 0"});
  ASSERT_TRUE(input.Wheel(0, 1));
  EXPECT_EQ(mouse.log.calls(), (Calls{"wheel 1 0", "wheel 0 1"}));
  EXPECT_EQ(host.interactiveInputs, 3);

  // The factor is read afresh for every amount.
  host.scale = 0;
  ASSERT_TRUE(input.Wheel(-120, 0));
  EXPECT_EQ(mouse.log.calls().back(), "wheel -120 0");

  mouse.log.failNext("wheel", "wheel refused");
  auto failed = input.Wheel(2, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "wheel refused");
}

TEST(LiveInput, AnAdapterWithoutAbilitiesGetsFixedAnswers) {
  FakeMouse mouse;
  FakeHost host;
  LiveInput input(mouse, host, kPeer);

  auto key = input.Key(4, true, false);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().text(), "clavier natif indisponible");
  EXPECT_EQ(host.interactiveInputs, 1) << "a refused key is still interactive input";

  // The receiver's release checks pass.
  EXPECT_EQ(input.PressedKeyCount(), 0);
  EXPECT_TRUE(input.ReleaseAllKeys());
  EXPECT_TRUE(input.SetCursorIdle(true));

  struct Case {
    const char* name;
    Result<void> got;
    std::string_view want;
  };
  const Case cases[] = {
      {"text key falls back to text", input.TextKey("é", 8), kNoNativeText},
      {"text", input.Text("é"), kNoNativeText},
      {"action", input.Action("copy"), kNoNativeAction},
      {"resume", input.ResumePointer(0.5), kNoPointerResume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().text(), c.want);
  }
  EXPECT_EQ(mouse.log.calls(), Calls{});
  EXPECT_EQ(host.interactiveInputs, 1);
}

TEST(LiveInput, ForwardsToTheAdapterAbilitiesAndNotesOnlyMoveWheelAndKey) {
  FakeFullMouse mouse;
  FakeHost host;
  LiveInput input(mouse, host, kPeer);

  ASSERT_TRUE(input.SetReturnEdge("left"));
  ASSERT_TRUE(input.Enter(0.25));
  ASSERT_TRUE(input.Move(3, -2));
  ASSERT_TRUE(input.Button("left", true));
  EXPECT_EQ(input.PressedCount(), 1);
  ASSERT_TRUE(input.Key(4, true, false));
  EXPECT_EQ(input.PressedKeyCount(), 1);
  ASSERT_TRUE(input.TextKey("é", 8));  // no text-key ability: typed as text
  ASSERT_TRUE(input.Action("paste"));
  ASSERT_TRUE(input.SetCursorIdle(false));
  ASSERT_TRUE(input.ResumePointer(0.75));
  ASSERT_TRUE(input.ReleaseAllKeys());
  EXPECT_EQ(input.Screen(), mouse.screen);

  EXPECT_EQ(mouse.log.calls(),
            (Calls{"return_edge left", "enter 0.25", "move 3 -2", "button left down", "key 4 down", "text é",
                   "action paste", "cursor_idle false", "resume 0.75", "release_all_keys"}));
  EXPECT_EQ(host.interactiveInputs, 2);
}

TEST(LiveInput, TextKeysGoToTheAdapterThatTypesThem) {
  FakeTextKeyMouse mouse;
  FakeHost host;
  LiveInput input(mouse, host, kPeer);
  ASSERT_TRUE(input.TextKey("ß", 45));
  EXPECT_EQ(mouse.log.calls(), Calls{"text_key ß 45"});
}

TEST(LiveInput, ReleaseEndsTheDragWithThePeerFirstAndDragsEnterThroughTheNode) {
  FakeFullMouse mouse;
  FakeHost host;
  LiveInput input(mouse, host, kPeer);

  ASSERT_TRUE(input.Button("right", true));
  mouse.log.failNext("release_all", "release refused");
  auto released = input.ReleaseAll();
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().text(), "release refused");
  EXPECT_EQ(host.log.calls(), Calls{"cancel_drag " + kPeer});
  EXPECT_EQ(mouse.log.calls().back(), "release_all");

  const std::string drag(32, 'a');
  ASSERT_TRUE(input.EnterFileDrag(0.5, drag));
  host.log.failNext("enter_drag", "glissement non préparé ou déjà utilisé");
  EXPECT_EQ(input.EnterFileDrag(0.5, drag).error().text(), "glissement non préparé ou déjà utilisé");
  EXPECT_EQ(host.log.calls().at(1), "enter_drag " + kPeer + " 0.5 " + drag);
}

}  // namespace
}  // namespace vrel::mousereceiver
