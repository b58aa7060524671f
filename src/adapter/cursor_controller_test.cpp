#include "adapter/cursor_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/tags.h"
#include "adapter/test_support.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

inline constexpr const char* kRefused = "Windows a refusé le changement de visibilité du curseur";

struct CursorFixture : ::testing::Test {
  std::shared_ptr<win::Desktop> desktop = win::Desktop::create();
  win::Driver& driver = desktop->driver();
  RecordingLog log;
  std::shared_ptr<LogSink> sink = std::make_shared<LogSink>(log.func());

  std::unique_ptr<WindowsCursorController> start() {
    auto controller = WindowsCursorController::start(platformOf(*desktop), sink);
    EXPECT_TRUE(controller) << controller.error().text();
    return controller ? std::move(*controller) : nullptr;
  }
  bool hiddenSoon(bool hidden) {
    return eventually([&] { return driver.cursorHidden() == hidden; });
  }
};

TEST_F(CursorFixture, HiddenExactlyWhileEitherWishHolds) {
  auto c = start();
  ASSERT_TRUE(c);
  EXPECT_FALSE(driver.cursorHidden());
  c->setSourceHidden(true);
  EXPECT_TRUE(hiddenSoon(true));
  c->setTargetIdle(true);
  c->setSourceHidden(false);
  // The target's wish alone still hides it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(driver.cursorHidden());
  c->setTargetIdle(false);
  EXPECT_TRUE(hiddenSoon(false));
}

TEST_F(CursorFixture, PhysicalMoveEndsTheIdleWishButOurOwnInjectionDoesNot) {
  auto c = start();
  ASSERT_TRUE(c);
  c->setTargetIdle(true);
  ASSERT_TRUE(hiddenSoon(true));

  win::INPUT move;
  move.type = win::INPUT_MOUSE;
  move.mi = win::MOUSEINPUT{5, 5, 0, win::MOUSEEVENTF_MOVE, 0, vrelMouseExtraInfo};
  ASSERT_TRUE(desktop->sendInput({&move, 1}, win::kInputSize));
  ASSERT_TRUE(driver.settle());
  EXPECT_TRUE(driver.cursorHidden());
  EXPECT_TRUE(c->hiddenDesired());

  ASSERT_TRUE(driver.moveBy(3, 0));
  EXPECT_FALSE(c->hiddenDesired());
  EXPECT_TRUE(hiddenSoon(false));
  EXPECT_TRUE(driver.hookFaults().empty());
}

TEST_F(CursorFixture, AnExpectedWarpIsNoPhysicalMoveOnce) {
  auto c = start();
  ASSERT_TRUE(c);
  c->setTargetIdle(true);
  ASSERT_TRUE(hiddenSoon(true));

  // Hooks see a warp as an unmarked move onto its point.
  c->expectWarp({40, 50});
  c->expectWarp({60, 70});
  ASSERT_TRUE(desktop->setCursorPos(40, 50));
  ASSERT_TRUE(desktop->setCursorPos(60, 70));
  ASSERT_TRUE(driver.settle());
  EXPECT_TRUE(c->hiddenDesired());
  EXPECT_TRUE(driver.cursorHidden());

  // Each warp excuses one move: the same point again is the user's.
  ASSERT_TRUE(desktop->setCursorPos(60, 70));
  ASSERT_TRUE(driver.settle());
  EXPECT_FALSE(c->hiddenDesired());
  EXPECT_TRUE(hiddenSoon(false));
}

TEST_F(CursorFixture, AMoveElsewhereThanTheWarpIsPhysical) {
  auto c = start();
  ASSERT_TRUE(c);
  c->setTargetIdle(true);
  ASSERT_TRUE(hiddenSoon(true));
  c->expectWarp({40, 50});
  ASSERT_TRUE(desktop->setCursorPos(41, 50));
  ASSERT_TRUE(driver.settle());
  EXPECT_FALSE(c->hiddenDesired());
  EXPECT_TRUE(hiddenSoon(false));
}

TEST_F(CursorFixture, OneControllerPerComputer) {
  auto first = start();
  ASSERT_TRUE(first);
  auto second = WindowsCursorController::start(platformOf(*desktop), sink);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "contrôleur de curseur déjà actif");
  first->setSourceHidden(true);
  EXPECT_TRUE(hiddenSoon(true));

  // Another computer has a controller of its own.
  auto other = win::Desktop::create();
  auto third = WindowsCursorController::start(platformOf(*other), sink);
  EXPECT_TRUE(third);
}

TEST_F(CursorFixture, FailedStartLeavesNothingBehind) {
  // A system without the library or one of its functions says which is missing.
  const std::pair<uint32_t, std::string> cases[] = {
      {win::ERROR_ACCESS_DENIED, "initialisation du curseur Windows impossible"},
      {win::ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
      {win::ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    desktop->failCall("MagInitialize", code);
    auto refused = WindowsCursorController::start(platformOf(*desktop), sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), text);
    EXPECT_TRUE(driver.hooks().empty());
  }

  // The failures did not keep the computer's one controller.
  EXPECT_TRUE(start());
}

size_t mouseHooks(win::Driver& driver) {
  return std::ranges::count(driver.hooks(), win::WH_MOUSE_LL, &win::HookInfo::type);
}

// Every move the peer injects would otherwise pass through the controller's thread.
TEST_F(CursorFixture, WatchesTheMouseOnlyWhileTheIdleWishHolds) {
  auto c = start();
  ASSERT_TRUE(c);
  EXPECT_EQ(mouseHooks(driver), 0u);
  c->setSourceHidden(true);
  ASSERT_TRUE(hiddenSoon(true));
  EXPECT_EQ(mouseHooks(driver), 0u);

  c->setTargetIdle(true);
  EXPECT_TRUE(eventually([&] { return mouseHooks(driver) == 1; }));
  c->setTargetIdle(false);
  EXPECT_TRUE(eventually([&] { return mouseHooks(driver) == 0; }));

  c->setSourceHidden(false);
  c->setTargetIdle(true);
  ASSERT_TRUE(eventually([&] { return mouseHooks(driver) == 1; }));
  ASSERT_TRUE(hiddenSoon(true));
  ASSERT_TRUE(driver.moveBy(3, 0));
  EXPECT_TRUE(hiddenSoon(false));
  EXPECT_TRUE(eventually([&] { return mouseHooks(driver) == 0; }));
  EXPECT_TRUE(driver.hookFaults().empty());
}

TEST_F(CursorFixture, RefusedHookLeavesTheCursorShownUntilTheNextWish) {
  auto c = start();
  ASSERT_TRUE(c);
  desktop->failCall("SetWindowsHookExW", win::ERROR_NOT_ENOUGH_MEMORY);
  c->setTargetIdle(true);
  const std::string refused = "Windows a refusé le suivi de la souris physique : " +
                              win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text();
  EXPECT_TRUE(eventually([&] { return log.count(refused) == 1; }));
  EXPECT_FALSE(c->hiddenDesired());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(driver.cursorHidden());

  c->setTargetIdle(true);
  EXPECT_TRUE(hiddenSoon(true));
  EXPECT_EQ(mouseHooks(driver), 1u);
}

TEST_F(CursorFixture, RefusedChangeIsLoggedAndRetriedAtTheNextRefresh) {
  auto c = start();
  ASSERT_TRUE(c);
  desktop->failCall("MagShowSystemCursor", win::ERROR_ACCESS_DENIED);
  c->setSourceHidden(true);
  EXPECT_TRUE(eventually([&] { return log.count(kRefused) == 1; }));
  EXPECT_FALSE(driver.cursorHidden());
  c->notify();
  EXPECT_TRUE(hiddenSoon(true));
}

TEST_F(CursorFixture, CloseShowsTheCursorAndEndsTheThread) {
  auto c = start();
  ASSERT_TRUE(c);
  c->setSourceHidden(true);
  ASSERT_TRUE(hiddenSoon(true));
  c->close();
  EXPECT_FALSE(driver.cursorHidden());
  EXPECT_TRUE(driver.hooks().empty());
  c->close();  // a second close only waits
  c->setSourceHidden(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(driver.cursorHidden());
  EXPECT_TRUE(start());
}

}  // namespace
}  // namespace vrel::adapter
