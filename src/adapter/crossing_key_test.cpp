#include "adapter/crossing_key.h"

#include <gtest/gtest.h>

#include "adapter/windows_mouse.h"
#include "win/desktop.h"

namespace vrel::adapter {
namespace {

TEST(CrossingKey, AcceptsPlainKeysAndRefusesTheOthers) {
  auto desktop = win::Desktop::create();
  auto built = NewPlatform(*desktop, nullptr);
  ASSERT_TRUE(built) << built.error().text();
  auto* crossing = dynamic_cast<CrossingKeySource*>(built->get());
  auto* mouse = dynamic_cast<WindowsMouse*>(built->get());
  ASSERT_NE(crossing, nullptr);

  struct Accepted {
    uint16_t usage;
    uintptr_t scan;
  } accepted[] = {{58, 0x3B}, {73, 0xE052}, {88, 0xE01C}, {4, 0x1E}, {43, 0x0F}, {105, 0x65}};
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.usage);
    ASSERT_TRUE(crossing->SetCrossingKey(c.usage));
    EXPECT_EQ(mouse->state().crossingKey, c.usage);
    EXPECT_EQ(mouse->state().crossingScan, c.scan);
  }
  ASSERT_TRUE(crossing->SetCrossingKey(73));
  for (uint16_t usage : {41, 224, 225, 228, 231, 70, 50, 0, 101, 300}) {
    SCOPED_TRACE(usage);
    auto refused = crossing->SetCrossingKey(usage);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Touche de passage non prise en charge");
    EXPECT_EQ(mouse->state().crossingKey, 73);
    EXPECT_EQ(mouse->state().crossingScan, 0xE052u);
  }
}

}  // namespace
}  // namespace vrel::adapter
