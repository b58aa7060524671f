#include "adapter/typing_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/constants.h"

namespace vrel::adapter {
namespace {

const MonoTime t0 = MonoTime{} + 1000h;

struct Stroke {
  uint32_t vk;
  bool extended;
  bool down;
};

TEST(TypingGuard, RecentOrHeldKeysBlockFor750Milliseconds) {
  TypingGuard guard;
  EXPECT_FALSE(guard.Blocked(t0, false));
  EXPECT_TRUE(guard.Blocked(t0, true));
  EXPECT_EQ(guard.remaining(t0), Duration::zero());

  guard.RecordWindowsKey(t0, 'A', false, true);
  guard.RecordWindowsKey(t0 + 100ms, 'A', false, false);
  EXPECT_TRUE(guard.Blocked(t0 + 849ms, false));
  EXPECT_FALSE(guard.Blocked(t0 + 850ms, false));
  EXPECT_EQ(guard.remaining(t0 + 300ms), 550ms);
  EXPECT_EQ(guard.remaining(t0 + 2s), Duration::zero());

  // A key without identity (overrun, E1 keys) is activity too.
  guard.Record(t0 + 5s);
  EXPECT_TRUE(guard.Blocked(t0 + 5s + 749ms, false));
  guard.Reset();
  EXPECT_FALSE(guard.Blocked(t0 + 5s, false));
}

TEST(TypingGuard, CopyChordOpensTheGuardOnceReleased) {
  struct Case {
    std::string name;
    std::vector<Stroke> strokes;
    bool chord;
  } cases[] = {
      {"left Control then C", {{win::VK_LCONTROL, false, true}, {'C', false, true}, {'C', false, false},
                               {win::VK_LCONTROL, false, false}}, true},
      {"generic right Control, Control released first",
       {{win::VK_CONTROL, true, true}, {'C', false, true}, {win::VK_CONTROL, true, false}, {'C', false, false}},
       true},
      {"auto-repeat of C", {{win::VK_RCONTROL, false, true}, {'C', false, true}, {'C', false, true},
                            {'C', false, false}, {win::VK_RCONTROL, false, false}}, true},
      {"three keys held", {{win::VK_LCONTROL, false, true}, {win::VK_LSHIFT, false, true}, {'C', false, true},
                           {'C', false, false}, {win::VK_LSHIFT, false, false}, {win::VK_LCONTROL, false, false}},
       false},
      {"C before Control", {{'C', false, true}, {win::VK_LCONTROL, false, true}, {win::VK_LCONTROL, false, false},
                            {'C', false, false}}, false},
      {"another key joins", {{win::VK_LCONTROL, false, true}, {'C', false, true}, {'V', false, true},
                             {'V', false, false}, {'C', false, false}, {win::VK_LCONTROL, false, false}}, false},
      {"a release never seen pressed", {{win::VK_LCONTROL, false, true}, {'C', false, true}, {'X', false, false},
                                        {'C', false, false}, {win::VK_LCONTROL, false, false}}, false},
      {"Alt and C", {{win::VK_MENU, false, true}, {'C', false, true}, {'C', false, false},
                     {win::VK_MENU, false, false}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypingGuard guard;
    MonoTime now = t0;
    for (size_t i = 0; i < c.strokes.size(); ++i) {
      now += 10ms;
      guard.RecordWindowsKey(now, c.strokes[i].vk, c.strokes[i].extended, c.strokes[i].down);
      bool last = i + 1 == c.strokes.size();
      EXPECT_EQ(guard.copyComplete(), last && c.chord) << "stroke " << i;
    }
    EXPECT_EQ(guard.Blocked(now, false), !c.chord);
    // The flag belongs to the event that completed the chord only.
    guard.RecordWindowsKey(now, 'A', false, true);
    EXPECT_FALSE(guard.copyComplete());
  }
}

TEST(TypingGuard, KeyboardPlacementAtACrossing) {
  struct Case {
    const char* name;
    bool typedJustNow;
    bool otherHeld;
    bool override;
    bool stays;
  } cases[] = {
      {"idle", false, false, false, false},
      {"typing", true, false, false, true},
      {"typing with the crossing key", true, false, true, false},
      {"another key with the crossing key", false, true, true, true},
      {"another key", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypingGuard guard;
    if (c.typedJustNow) guard.RecordWindowsKey(t0 - 200ms, 'A', false, false);
    EXPECT_EQ(guard.BlockedForCrossing(t0, c.otherHeld, c.override), c.stays);
  }
}

TEST(TypingGuard, AtMostOneNoticeASecond) {
  TypingGuard guard;
  EXPECT_TRUE(guard.ShouldNotify(t0));
  EXPECT_FALSE(guard.ShouldNotify(t0 + 999ms));
  EXPECT_TRUE(guard.ShouldNotify(t0 + 1s));
  EXPECT_FALSE(guard.ShouldNotify(t0 + 1500ms));
}

TEST(TypingGuard, VirtualKeysOutsideTheRangeAreOnlyActivity) {
  for (uint32_t vk : {0u, 255u, 1000u}) {
    SCOPED_TRACE(vk);
    TypingGuard guard;
    guard.RecordWindowsKey(t0, win::VK_LCONTROL, false, true);
    guard.RecordWindowsKey(t0, 'C', false, true);
    guard.RecordWindowsKey(t0, vk, false, false);  // breaks the chord like any other activity
    guard.RecordWindowsKey(t0, 'C', false, false);
    guard.RecordWindowsKey(t0, win::VK_LCONTROL, false, false);
    EXPECT_FALSE(guard.copyComplete());
    EXPECT_TRUE(guard.Blocked(t0 + 749ms, false));
  }
}

}  // namespace
}  // namespace vrel::adapter
