// The file-drag hand-over between two simulated computers: A holds a file at its shared edge
// and hands the pointer over with the button still down; B presses over the drop surface; A's
// physical release reaches B as the drop's release.
#include <gtest/gtest.h>

#include "adapter/crossing_test_support.h"
#include "adapter/native_drag.h"
#include "adapter/tags.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

const std::string kDragID(32, 'a');

class FileDragHandOver : public TwoComputers {
 protected:
  // A's user holds a file with the left button at (x, y): pressed inside, then carried there.
  void holdFileAt(int x, int y) {
    placeA(960, 540);
    ASSERT_TRUE(driverA().button(win::MouseButton::kLeft, true));
    relay();
    ASSERT_TRUE(driverA().moveTo(x, y));
    relay();
  }
  Result<void> handOver(std::string_view edge, double minimum = 0, double maximum = 1,
                        std::string_view id = kDragID) {
    return mouseA->BeginFileDrag(id, edge, minimum, maximum);
  }
  std::vector<win::MOUSEINPUT> injectedMouse(win::Driver& driver) {
    std::vector<win::MOUSEINPUT> out;
    for (const auto& r : driver.injected()) {
      if (r.input.type == win::INPUT_MOUSE) out.push_back(r.input.mi);
    }
    return out;
  }
  static std::string failure(const Result<void>& r) { return r ? "" : r.error().text(); }
};

TEST_F(FileDragHandOver, TheHeldFileCrossesAndTheRealReleaseDropsItOnB) {
  start("right");
  holdFileAt(1915, 540);
  EXPECT_TRUE(take("enter").empty());  // a held button never crosses by itself
  driverA().clearInjected();

  ASSERT_TRUE(handOver("right", 0.25, 0.75)) << failure(handOver("right"));
  // A's system saw the button go up; the person still holds it.
  const auto released = injectedMouse(driverA());
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].dwFlags, win::MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(released[0].dwExtraInfo, vrelMouseExtraInfo);
  auto s = mouseA->state();
  EXPECT_TRUE(s.remoteActive);
  EXPECT_TRUE(s.keyboardHooked);
  EXPECT_TRUE(s.sourceCursorHidden);
  EXPECT_EQ(s.last, (winPoint{1915, 540}));

  relay();
  auto enter = take("enter");
  ASSERT_EQ(enter.size(), 1u);
  EXPECT_EQ(enter[0].DragID, kDragID);
  EXPECT_EQ(enter[0].Edge, "right");
  EXPECT_DOUBLE_EQ(enter[0].Y, 540.0 / 1079);
  ASSERT_TRUE(onB);

  // B's user interface opens its drop surface under the injected pointer.
  const auto [x, y] = mouseB->FileDragPosition();
  EXPECT_EQ(winPoint(static_cast<int32_t>(x), static_cast<int32_t>(y)), mouseB->state().targetPosition);
  win::ForeignWindow surface;
  surface.className = u"VrelDragSurface";
  surface.rect = {static_cast<int32_t>(x) - 8, static_cast<int32_t>(y) - 8, static_cast<int32_t>(x) + 8,
                  static_cast<int32_t>(y) + 8};
  const win::HWND window = driverB().createWindow(surface);
  driverB().clearInjected();
  ASSERT_TRUE(mouseB->StartFileDragTarget(static_cast<uint64_t>(window)));
  const auto pressed = injectedMouse(driverB());
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].dwFlags, win::MOUSEEVENTF_LEFTDOWN);
  EXPECT_EQ(pressed[0].dwExtraInfo, vrelMouseExtraInfo);
  EXPECT_EQ(mouseB->PressedCount(), 1);

  // The person lets go on A: that release is the one B's press waits for.
  ASSERT_TRUE(driverA().button(win::MouseButton::kLeft, false));
  relay();
  auto up = take("button");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].Button, "left");
  EXPECT_FALSE(up[0].Down);
  ASSERT_TRUE(mouseB->Button("left", false));
  EXPECT_EQ(mouseB->PressedCount(), 0);
}

TEST_F(FileDragHandOver, TheFileMustBeHeldWithinTheEdgeBandAndTheSharedPart) {
  struct Case {
    std::string name;
    std::string edge;  // of a source watching every edge
    int x, y;
    double minimum, maximum;
    bool crosses;
  };
  const double middle = 540.0 / 1079;
  const Case cases[] = {
      // Left and top take the 9 px from 0 to 8, right and bottom the 8 px from width - 8 on.
      {"left at 8", "left", 8, 540, 0, 1, true},
      {"left at 9", "left", 9, 540, 0, 1, false},
      {"right at width - 8", "right", 1912, 540, 0, 1, true},
      {"right at width - 9", "right", 1911, 540, 0, 1, false},
      {"top at 8", "top", 960, 8, 0, 1, true},
      {"top at 9", "top", 960, 9, 0, 1, false},
      {"bottom at height - 8", "bottom", 960, 1072, 0, 1, true},
      {"bottom at height - 9", "bottom", 960, 1071, 0, 1, false},
      {"beside the shared part", "right", 1919, 540, 0, 0.4, false},
      {"the shared part a single point", "right", 1919, 540, middle, middle, true},
  };
  start("all");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdFileAt(c.x, c.y);
    const auto handed = handOver(c.edge, c.minimum, c.maximum);
    if (c.crosses) {
      EXPECT_TRUE(handed) << failure(handed);
      relay();
      ASSERT_EQ(take("enter").size(), 1u);
      leaveB();
      ASSERT_TRUE(mouseA->ReturnLocal(0.5));
    } else {
      EXPECT_EQ(failure(handed), kErrFileDragNotHeld);
      EXPECT_FALSE(mouseA->state().remoteActive);
      EXPECT_FALSE(mouseA->state().keyboardHooked);
    }
    ASSERT_TRUE(driverA().button(win::MouseButton::kLeft, false));
    relay();
    events.clear();
  }
}

TEST_F(FileDragHandOver, AnythingElseHeldOrAWrongRequestKeepsThePointerHere) {
  start("right");
  holdFileAt(1915, 540);
  // Only the source edge is open to a source that watches one edge.
  EXPECT_EQ(failure(handOver("left")), kErrFileDragEdge);
  EXPECT_EQ(failure(handOver("middle")), kErrFileDragEdge);
  EXPECT_EQ(failure(handOver("right", 0, 1, std::string(31, 'a'))), kErrFileDragNotHeld);

  ASSERT_TRUE(driverA().button(win::MouseButton::kRight, true));
  relay();
  EXPECT_EQ(failure(handOver("right")), kErrFileDragNotHeld);
  ASSERT_TRUE(driverA().button(win::MouseButton::kRight, false));
  relay();

  ASSERT_TRUE(driverA().key(0x2A, false, true));  // Shift
  relay();
  EXPECT_EQ(failure(handOver("right")), kErrFileDragNotHeld);
  ASSERT_TRUE(driverA().key(0x2A, false, false));
  relay();
  // The key is up, but it was typed a moment ago.
  EXPECT_EQ(failure(handOver("right")), kErrFileDragNotHeld);
  clock.advance(TypingGuardDelay);
  EXPECT_TRUE(handOver("right"));
  EXPECT_TRUE(mouseA->state().remoteActive);
  // Already on the peer.
  EXPECT_EQ(failure(handOver("right")), kErrFileDragNotHeld);
}

TEST_F(FileDragHandOver, WithoutARunningSourceOrItsThreadNothingIsAsked) {
  EXPECT_EQ(failure(handOver("right")), kErrFileDragBusy);
  start("right");
  holdFileAt(1915, 540);
  a->failCall("PostThreadMessageW", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(failure(handOver("right")), kErrFileDragStopped);
  // The withdrawn request leaves room for the next.
  EXPECT_TRUE(handOver("right"));
}

TEST_F(FileDragHandOver, AFailedReleaseLeavesThePointerHere) {
  start("right");
  holdFileAt(1915, 540);
  a->failCall("SendInput", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(handOver("right"));
  const auto s = mouseA->state();
  EXPECT_FALSE(s.remoteActive);
  EXPECT_FALSE(s.keyboardHooked);
  EXPECT_FALSE(s.sourceCursorHidden);
  relay();
  EXPECT_TRUE(take("enter").empty());
}

TEST_F(FileDragHandOver, BPressesOnlyOverItsSurfaceWhereThePointerWasPut) {
  win::ForeignWindow surface;
  surface.className = u"VrelDragSurface";
  surface.rect = {0, 400, 64, 464};
  const win::HWND window = driverB().createWindow(surface);
  const uint64_t id = static_cast<uint64_t>(window);
  EXPECT_EQ(failure(mouseB->StartFileDragTarget(id)), kErrFileDragSurface);  // no session

  ASSERT_TRUE(mouseB->SetReturnEdge("left"));
  ASSERT_TRUE(mouseB->Enter(432.0 / 1023));
  EXPECT_EQ(failure(mouseB->StartFileDragTarget(0)), kErrFileDragSurface);
  EXPECT_EQ(failure(mouseB->StartFileDragTarget(id + 1)), kErrFileDragSurface);
  // The person moved B's own mouse away from where the pointer was put.
  ASSERT_TRUE(driverB().moveBy(3, 0));
  EXPECT_EQ(failure(mouseB->StartFileDragTarget(id)), kErrFileDragSurface);
  EXPECT_EQ(mouseB->PressedCount(), 0);
  ASSERT_TRUE(mouseB->ReleaseAll());

  ASSERT_TRUE(mouseB->Enter(432.0 / 1023));
  ASSERT_TRUE(mouseB->StartFileDragTarget(id));
  // A second press while the first is held.
  EXPECT_EQ(failure(mouseB->StartFileDragTarget(id)), kErrFileDragSurface);
  ASSERT_TRUE(mouseB->ReleaseAll());
  const auto records = injectedMouse(driverB());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().dwFlags, win::MOUSEEVENTF_LEFTUP);
}

}  // namespace
}  // namespace vrel::adapter
