#include "appkeys/filter.h"

#include <gtest/gtest.h>

namespace vrel::appkeys {
namespace {

std::array<bool, 256> keys(std::initializer_list<int> ks) {
  std::array<bool, 256> out{};
  for (int k : ks) out[k] = true;
  return out;
}

TEST(Filter, PressDecidesForRepeatsAndRelease) {
  Filter f;
  const auto wanted = keys({65, 91});
  EXPECT_TRUE(f.Event(65, true, wanted));
  EXPECT_TRUE(f.Held(65));
  EXPECT_TRUE(f.Event(65, true, keys({})));  // an auto-repeat follows the press
  EXPECT_TRUE(f.Event(65, false, keys({})));  // and so does the release
  EXPECT_FALSE(f.Held(65));
  EXPECT_FALSE(f.Event(66, true, wanted));
  EXPECT_FALSE(f.Event(66, false, wanted));
  // A key pressed while nothing was wanted stays let through after the rules change.
  EXPECT_FALSE(f.Event(91, true, keys({})));
  EXPECT_FALSE(f.Event(91, true, wanted));
  EXPECT_FALSE(f.Event(91, false, wanted));
  EXPECT_TRUE(f.Event(91, true, wanted));
}

TEST(Filter, SeededKeyPassesUntilPressedAgain) {
  Filter f;
  const auto wanted = keys({65});
  f.SeedHeld(65);
  EXPECT_TRUE(f.Held(65));
  EXPECT_FALSE(f.Event(65, true, wanted));
  EXPECT_FALSE(f.Event(65, false, wanted));
  EXPECT_TRUE(f.Event(65, true, wanted));
}

TEST(Filter, ResetTurnsTheNextRepeatIntoANewPress) {
  Filter f;
  EXPECT_FALSE(f.Event(65, true, keys({})));
  f.Reset();
  EXPECT_FALSE(f.Held(65));
  EXPECT_TRUE(f.Event(65, true, keys({65})));
}

TEST(Filter, KeysPastTheTableAreNeverBlocked) {
  Filter f;
  f.SeedHeld(300);
  EXPECT_FALSE(f.Held(300));
  EXPECT_FALSE(f.Event(300, true, keys({})));
}

}  // namespace
}  // namespace vrel::appkeys
