#include "adapter/cs2_focus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "adapter/crossing_test_support.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

inline constexpr uint16_t kScanTab = 0x0F;
inline constexpr uint16_t kScanGrave = 0x29;  // usage 53
inline constexpr const char* kSwitch = "VREL_CS2_FOCUS_TEST";
inline constexpr std::u16string_view kGameImage = u"C:\\Games\\Counter-Strike\\bin\\win64\\cs2.exe";
// A's right edge is x 1919: home lands this far inside it.
inline constexpr int kNormalReturnX = 1919 - kSourceReturnInset;
inline constexpr int kGameReturnX = 1919 - cs2ReturnInset;

// A on which a game is played: a window at (100, 100), so that the top-left pixel shows
// whether an invisible 1 x 1 window of the adapter is left on the desktop.
class GameFocus : public TwoComputers {
 protected:
  // The switch as the adapter reads it when it is made; none: unset.
  virtual std::optional<std::string> switchValue() const { return "1"; }

  void SetUp() override {
    if (auto value = switchValue()) {
      setenv(kSwitch, value->c_str(), 1);
    } else {
      unsetenv(kSwitch);
    }
    TwoComputers::SetUp();
    unsetenv(kSwitch);
  }

  win::HWND showProgram(std::u16string_view image, win::DWORD pid) {
    return showProgramOnA(image, pid, {100, 100, 1700, 1000});
  }
  // Crosses to the right with the crossing key (Tab unless told otherwise) held, then lets
  // it go, as the user does to reach the Mac.
  void crossHolding(uint16_t scan = kScanTab) {
    key(scan, false, true);
    ASSERT_TRUE(pushAcross());
  }
  // Pushes from just inside A's right edge out through it; true when the pointer crossed.
  bool pushAcross() {
    placeA(1910, 500);
    push(20, 0);
    return mouseA->state().remoteActive;
  }
  // What the engine does once the peer has been told of the entry.
  void confirm(std::string_view platform) {
    mouseA->ConfirmPointerDestination(platform);
    relay();
  }
  void returnHome() {
    ASSERT_TRUE(mouseA->ReturnLocal(0.5));
    leaveB();
    relay();
  }
  win::HWND foreground() { return a->getForegroundWindow(); }
  // The adapter's window left on the desktop, if any.
  win::HWND leftoverWindow() { return a->windowFromPoint(win::POINT{0, 0}); }
  // Waits for a pending moment of A's clock to pass and for the hook thread to see it.
  void wait(Duration d) {
    clock.advance(d);
    relay();
  }

  // The game focus test's log lines once A's adapter is gone (its log tasks have all run),
  // prefix removed; they come from separate tasks, so in no particular order.
  std::multiset<std::string> closeAndTakeFocusLog() {
    mouseA.reset();
    std::multiset<std::string> lines;
    for (const auto& [level, message] : logA.take()) {
      if (!message.starts_with(kCS2LogPrefix)) continue;
      EXPECT_EQ(level, "info");
      lines.insert(message.substr(kCS2LogPrefix.size()));
    }
    return lines;
  }
};

std::multiset<std::string> lines(std::initializer_list<std::string_view> texts) {
  std::multiset<std::string> out;
  for (auto t : texts) out.emplace(t);
  return out;
}

TEST_F(GameFocus, TheGameLendsTheFocusWhileTheMacIsDrivenAndGetsItBackAtTheReturn) {
  win::HWND game = showProgram(kGameImage, 701);
  start("right");
  crossHolding();
  key(kScanTab, false, false);
  EXPECT_EQ(foreground(), game);  // the Mac is not confirmed yet

  confirm("darwin");
  win::HWND sink = foreground();
  ASSERT_NE(sink, game);
  win::WindowState held = driverA().windowState(sink);
  EXPECT_EQ(held.className, u"STATIC");
  EXPECT_EQ(held.exStyle, 0x800A0u);
  EXPECT_EQ(held.alpha, 0);
  EXPECT_TRUE(held.visible);
  EXPECT_EQ(held.processId, kProcessA);
  EXPECT_FALSE(driverA().windowState(game).minimized);

  wait(cs2VisibilityDelay);  // the game stayed shown: nothing to do
  EXPECT_EQ(foreground(), sink);

  returnHome();
  EXPECT_EQ(foreground(), game);
  EXPECT_FALSE(driverA().windowState(sink).exists);
  EXPECT_EQ(driverA().cursorPos().x, kGameReturnX);

  // No crossing for 250 ms, then as usual; the next return is the usual one too.
  EXPECT_FALSE(pushAcross());
  wait(cs2ReturnDelay - 1ms);
  EXPECT_FALSE(pushAcross());
  wait(1ms);
  ASSERT_TRUE(pushAcross());
  returnHome();
  EXPECT_EQ(driverA().cursorPos().x, kNormalReturnX);

  EXPECT_EQ(closeAndTakeFocusLog(), lines({kCS2Transferred, kCS2Given}));
}

TEST_F(GameFocus, ConfirmedBeforeTabIsReleasedAndAGameThatMinimisesItselfComesBackAtOnce) {
  win::HWND game = showProgram(u"D:\\Jeux\\CS2.EXE", 702);  // names compare without letter case
  start("right");
  crossHolding();
  confirm("darwin");
  EXPECT_EQ(foreground(), game);  // Tab is still down

  key(kScanTab, false, false);
  win::HWND sink = foreground();
  ASSERT_NE(sink, game);

  driverA().setMinimized(game, true);
  wait(cs2VisibilityDelay - 1ms);
  EXPECT_EQ(foreground(), sink);
  wait(1ms);
  EXPECT_EQ(foreground(), game);
  EXPECT_FALSE(driverA().windowState(game).minimized);
  EXPECT_FALSE(driverA().windowState(sink).exists);

  returnHome();  // the visit was the game's all the same
  EXPECT_EQ(foreground(), game);
  EXPECT_EQ(driverA().cursorPos().x, kGameReturnX);

  EXPECT_EQ(closeAndTakeFocusLog(), lines({kCS2Transferred, kCS2Minimized, kCS2Given}));
}

TEST_F(GameFocus, AWindowChosenWhileTheMacIsDrivenKeepsTheFocus) {
  win::HWND game = showProgram(kGameImage, 703);
  start("right");
  crossHolding();
  key(kScanTab, false, false);
  confirm("darwin");
  win::HWND sink = foreground();
  ASSERT_NE(sink, game);

  win::HWND chat = showProgram(u"C:\\Programs\\chat.exe", 704);
  returnHome();
  EXPECT_EQ(foreground(), chat);
  EXPECT_FALSE(driverA().windowState(sink).exists);
  EXPECT_FALSE(driverA().windowState(game).foreground);
  EXPECT_EQ(driverA().cursorPos().x, kGameReturnX);

  EXPECT_EQ(closeAndTakeFocusLog(), lines({kCS2Transferred}));
}

TEST_F(GameFocus, TheEndOfTheCaptureGivesTheGameBack) {
  win::HWND game = showProgram(kGameImage, 705);
  start("right");
  crossHolding();
  key(kScanTab, false, false);
  confirm("darwin");
  ASSERT_NE(foreground(), game);

  ASSERT_TRUE(mouseA->StopSource());
  EXPECT_EQ(foreground(), game);
  EXPECT_EQ(leftoverWindow(), win::kNoWindow);

  EXPECT_EQ(closeAndTakeFocusLog(), lines({kCS2Transferred, kCS2Given}));
}

// Once the game is recognised, a hand-over that cannot happen leaves the game in front and
// says why, yet the return still lands further inside and waits.
TEST_F(GameFocus, AHandOverThatCannotHappenLeavesTheGameInFront) {
  struct Case {
    const char* name;
    std::function<void(win::Desktop&)> arrange;
    std::string_view line;
  };
  const Case cases[] = {
      {"exclusive full screen",
       [](win::Desktop& d) { d.driver().setNotificationState(win::QUNS_RUNNING_D3D_FULL_SCREEN); },
       kCS2ExclusiveFullScreen},
      {"notification state unreadable",
       [](win::Desktop& d) { d.failCall("SHQueryUserNotificationState", win::ERROR_ACCESS_DENIED); },
       kCS2ExclusiveFullScreen},
      {"no window", [](win::Desktop& d) { d.failCall("CreateWindowExW", win::ERROR_NOT_ENOUGH_MEMORY); },
       kCS2NoWindow},
      {"no transparency",
       [](win::Desktop& d) { d.failCall("SetLayeredWindowAttributes", win::ERROR_INVALID_PARAMETER); },
       kCS2NoWindow},
      {"foreground refused", [](win::Desktop& d) { d.failCall("SetForegroundWindow", win::ERROR_ACCESS_DENIED); },
       kCS2Refused},
  };
  win::HWND game = showProgram(kGameImage, 706);
  start("right");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crossHolding();
    c.arrange(*a);
    key(kScanTab, false, false);
    confirm("darwin");
    a->clearFailures();
    driverA().setNotificationState(win::QUNS_ACCEPTS_NOTIFICATIONS);
    EXPECT_EQ(foreground(), game);
    EXPECT_EQ(leftoverWindow(), win::kNoWindow);

    returnHome();
    EXPECT_EQ(driverA().cursorPos().x, kGameReturnX);
    EXPECT_FALSE(pushAcross());
    wait(cs2ReturnDelay);
  }

  std::multiset<std::string> expected;
  for (const Case& c : cases) expected.emplace(c.line);
  EXPECT_EQ(closeAndTakeFocusLog(), expected);
}

struct OffCase {
  const char* name;
  std::optional<std::string> switchValue;
  std::u16string_view image = kGameImage;
  uint16_t crossingUsage = kCS2CrossingKey;
  uint16_t crossingScan = kScanTab;
  std::string_view platform = kCS2PeerPlatform;
};

class GameFocusStaysOut : public GameFocus, public ::testing::WithParamInterface<OffCase> {
 protected:
  std::optional<std::string> switchValue() const override { return GetParam().switchValue; }
};

TEST_P(GameFocusStaysOut, NoHandOverAndTheUsualReturn) {
  const OffCase& c = GetParam();
  win::HWND program = showProgram(c.image, 707);
  ASSERT_TRUE(mouseA->SetCrossingKey(c.crossingUsage));
  start("right");
  crossHolding(c.crossingScan);
  key(c.crossingScan, false, false);
  confirm(c.platform);
  wait(cs2VisibilityDelay);
  EXPECT_EQ(foreground(), program);
  EXPECT_EQ(leftoverWindow(), win::kNoWindow);

  returnHome();
  EXPECT_EQ(driverA().cursorPos().x, kNormalReturnX);
  EXPECT_TRUE(pushAcross());  // at once

  EXPECT_TRUE(closeAndTakeFocusLog().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameFocusStaysOut,
    ::testing::Values(OffCase{.name = "SwitchUnset", .switchValue = std::nullopt},
                      OffCase{.name = "SwitchTrue", .switchValue = "true"},
                      OffCase{.name = "Switch01", .switchValue = "01"},
                      OffCase{.name = "AnotherCrossingKey", .switchValue = "1", .crossingUsage = 53,
                              .crossingScan = kScanGrave},
                      OffCase{.name = "LinuxPeer", .switchValue = "1", .platform = "linux"},
                      OffCase{.name = "WindowsPeer", .switchValue = "1", .platform = "windows"},
                      OffCase{.name = "AnotherProgram", .switchValue = "1", .image = u"C:\\Windows\\notepad.exe"},
                      OffCase{.name = "AProgramNamedAfterTheGame", .switchValue = "1",
                              .image = u"C:\\Tools\\cs2.exe.bak"}),
    [](const ::testing::TestParamInfo<OffCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel::adapter
