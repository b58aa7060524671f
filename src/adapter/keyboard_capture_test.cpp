#include <gtest/gtest.h>

#include "adapter/crossing_test_support.h"
#include "clipboardroute/route.h"

namespace vrel::adapter {
namespace {

inline constexpr uint16_t kScanA = 0x1E;
inline constexpr uint16_t kScanC = 0x2E;
inline constexpr uint16_t kScanTab = 0x0F;
inline constexpr uint16_t kScanEnter = 0x1C;
inline constexpr uint16_t kScanLeftShift = 0x2A;
inline constexpr uint16_t kScanLeftControl = 0x1D;
inline constexpr uint16_t kScanInsert = 0x52;  // with E0; without it, keypad 0

struct KeySeen {
  uint16_t usage;
  bool down;
  bool repeat;
  bool operator==(const KeySeen&) const = default;
};

std::vector<win::SeenInput> keysSeen(win::Driver& driver) {
  std::vector<win::SeenInput> out;
  for (const auto& seen : driver.localInput()) {
    if (seen.message >= win::WM_KEYDOWN && seen.message <= win::WM_SYSKEYUP) out.push_back(seen);
  }
  return out;
}

class KeyboardCapture : public TwoComputers {
 protected:
  void crossRight() {
    placeA(1910, 500);
    push(20, 0);
    ASSERT_TRUE(mouseA->state().remoteActive);
  }
  std::vector<KeySeen> keys() {
    std::vector<KeySeen> out;
    for (const Event& e : take("key")) out.push_back({e.KeyUsage, e.Down, e.Repeat});
    return out;
  }
};

TEST_F(KeyboardCapture, KeysTypedWhileRemoteGoToThePeerAsUsages) {
  start("right");
  crossRight();
  events.clear();
  driverA().clearLocalInput();

  tap(kScanA);
  key(kScanA, false, true);
  key(kScanA, false, true);  // auto-repeat
  key(kScanA, false, false);
  tap(kScanEnter, true);   // keypad Enter
  tap(kScanEnter, false);  // main Enter
  tap(0x46);               // Scroll Lock has no HID identity: neither sent nor seen here
  EXPECT_EQ(keys(), (std::vector<KeySeen>{{4, true, false}, {4, false, false}, {4, true, false}, {4, true, true},
                                          {4, false, false}, {88, true, false}, {88, false, false},
                                          {40, true, false}, {40, false, false}}));
  EXPECT_TRUE(keysSeen(driverA()).empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardCapture, TheCrossingKeyHeldAtTheCrossingStaysHere) {
  start("right");
  key(kScanTab, false, true);
  crossRight();
  auto s = mouseA->state();
  EXPECT_FALSE(s.localKeyboardRetained);  // the keyboard went along at once
  EXPECT_EQ(s.handoffHeldKey, 43);
  EXPECT_TRUE(take("keyboard_retention").empty());
  driverA().clearLocalInput();

  key(kScanTab, false, true);  // auto-repeat: swallowed, for nobody
  EXPECT_TRUE(keysSeen(driverA()).empty());
  key(kScanTab, false, false);  // the release belongs to this computer
  auto seen = keysSeen(driverA());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, win::WM_KEYUP);
  EXPECT_EQ(seen[0].vkCode, win::VK_TAB);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(mouseA->state().handoffHeldKey, 0);

  driverA().clearLocalInput();
  tap(kScanTab);
  EXPECT_EQ(keys(), (std::vector<KeySeen>{{43, true, false}, {43, false, false}}));
  EXPECT_TRUE(keysSeen(driverA()).empty());
}

TEST_F(KeyboardCapture, WhereTheKeyboardGoesAtACrossing) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, bool>> before;  // scan and down, typed just before
    bool staysHere;
  } cases[] = {
      {"nothing typed", {}, false},
      {"a letter typed just now", {{kScanA, true}, {kScanA, false}}, true},
      {"the crossing key alone", {{kScanTab, true}}, false},
      {"Shift with the crossing key", {{kScanLeftShift, true}, {kScanTab, true}}, true},
      {"a copy chord just released",
       {{kScanLeftControl, true}, {kScanC, true}, {kScanC, false}, {kScanLeftControl, false}}, false},
      {"Control and C still held", {{kScanLeftControl, true}, {kScanC, true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start("right");
    for (auto [scan, down] : c.before) key(scan, false, down);
    crossRight();
    auto s = mouseA->state();
    EXPECT_EQ(s.localKeyboardRetained, c.staysHere);
    auto notices = take("keyboard_retention");
    ASSERT_EQ(notices.size(), c.staysHere ? 1u : 0u);
    EXPECT_TRUE(!c.staysHere || notices[0].Down);

    ASSERT_TRUE(mouseA->StopSource());
    for (auto [scan, down] : c.before) {
      if (!down) continue;
      ASSERT_TRUE(driverA().key(scan, false, false));
    }
    leaveB();
    queue.reset();
    events.clear();
    clock.advance(1s);
  }
}

TEST_F(KeyboardCapture, CopyCompleteMarksTheReleaseThatEndsTheChord) {
  start("right");
  crossRight();
  events.clear();
  key(kScanLeftControl, false, true);
  key(kScanC, false, true);
  key(kScanC, false, false);
  key(kScanLeftControl, false, false);
  tap(kScanA);
  std::vector<bool> complete;
  for (const Event& e : take("key")) complete.push_back(e.CopyComplete);
  EXPECT_EQ(complete, (std::vector<bool>{false, false, false, true, false, false}));
}

TEST_F(KeyboardCapture, TheCrossingKeyIsReadThroughTheForegroundLayout) {
  auto* crossing = dynamic_cast<CrossingKeySource*>(mouseA.get());
  ASSERT_NE(crossing, nullptr);
  ASSERT_TRUE(crossing->SetCrossingKey(73));  // Insert, an extended key
  EXPECT_EQ(mouseA->state().crossingScan, 0xE052u);
  start("right");

  // Keypad 0 shares Insert's scan code without the prefix: another key, so the keyboard stays.
  key(kScanInsert, false, true);
  crossRight();
  EXPECT_TRUE(mouseA->state().localKeyboardRetained);
  EXPECT_EQ(mouseA->state().handoffHeldKey, 0);
  key(kScanInsert, false, false);
  leaveB();
  ASSERT_TRUE(mouseA->ReturnLocal(0.5));
  clock.advance(1s);

  key(kScanInsert, true, true);
  crossRight();
  EXPECT_FALSE(mouseA->state().localKeyboardRetained);
  EXPECT_EQ(mouseA->state().handoffHeldKey, 73);
  key(kScanInsert, true, false);
  leaveB();
  ASSERT_TRUE(mouseA->ReturnLocal(0.5));
  clock.advance(1s);

  // On a French keyboard the key right of Tab is A: held while a French program has the
  // foreground, it is the crossing key Q (usage 20, the key's place) all the same.
  ASSERT_TRUE(crossing->SetCrossingKey(20));
  win::HWND editor = driverA().createWindow(win::ForeignWindow{u"Edit", u"texte", 4343, u"C:\\Windows\\notepad.exe",
                                                               win::RECT{0, 0, 800, 600}, true, win::kLayoutFrench});
  ASSERT_TRUE(driverA().setForeground(editor));
  key(0x10, false, true);
  ASSERT_TRUE(driverA().keyDown('A'));
  crossRight();
  EXPECT_FALSE(mouseA->state().localKeyboardRetained);
  EXPECT_EQ(mouseA->state().handoffHeldKey, 20);
}

TEST_F(KeyboardCapture, HookAndRouteEventOnlyWhileKeysGoToThePeer) {
  auto routeA = clipboardroute::Open(platformOf(*a).namedEvents, kProcessA);
  auto routeB = clipboardroute::Open(platformOf(*b).namedEvents, kProcessB);
  ASSERT_TRUE(routeA) << routeA.error().text();
  ASSERT_TRUE(routeB) << routeB.error().text();
  auto check = [&](const char* when, size_t hooks, bool keysAway) {
    SCOPED_TRACE(when);
    EXPECT_EQ(keyboardHooks(driverA()), hooks);
    EXPECT_EQ(routeA->Local(), !keysAway);
    EXPECT_TRUE(routeB->Local());  // the other computer's event is its own
  };
  start("right");
  check("capturing, pointer here", 0, false);
  crossRight();
  check("pointer on the peer", 1, true);
  EXPECT_EQ(mouseA->state().appKeyEpoch % 2, 1u);

  auto* keep = dynamic_cast<KeyboardPointerSource*>(mouseA.get());
  ASSERT_NE(keep, nullptr);
  leaveB();
  ASSERT_TRUE(keep->ReturnPointerLocal("", 0.5, true));
  check("pointer home, keyboard kept on the peer", 1, true);
  EXPECT_EQ(mouseA->state().appKeyEpoch % 2, 0u);
  ASSERT_TRUE(keep->FinishKeyboardRetention());
  check("keyboard home too", 0, false);

  crossRight();
  leaveB();
  ASSERT_TRUE(mouseA->ReturnLocal(0.5));
  check("plain return", 0, false);

  tap(kScanA);
  crossRight();
  check("pointer on the peer, keyboard kept here", 1, false);
  ASSERT_TRUE(mouseA->StopSource());
  check("capture stopped", 0, false);
}

}  // namespace
}  // namespace vrel::adapter
