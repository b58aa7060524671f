#include "adapter/injection.h"

#include <gtest/gtest.h>

#include "adapter/injection_test_support.h"

namespace vrel::adapter {
namespace {

TEST(NormalizeAbsolute, ScalesRoundsHalvesAwayFromZeroAndClamps) {
  struct Case {
    int32_t value, origin, length;
    int32_t want;
  } cases[] = {
      {0, 0, 1920, 0},
      {1919, 0, 1920, 65535},
      {102, 0, 1920, 3483},        // 3483.36
      {1, 0, 3, 32768},            // 32767.5: the half goes up
      {-1279, -1280, 3200, 20},    // 20.49 from a negative origin
      {-1280, -1280, 3200, 0},
      {5, 0, 1, 0},                // one pixel: everything is 0
      {5, 0, 0, 0},
      {-5, 0, 1920, 0},            // before the origin
      {4000, 0, 1920, 65535},      // past the end
      {INT32_MAX, INT32_MIN, 2, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.origin << " " << c.length);
    EXPECT_EQ(normalizeAbsolute(c.value, c.origin, c.length), c.want);
  }
}

TEST(ButtonFlags, EachButtonAndOnlyExactNames) {
  struct Case {
    const char* name;
    ButtonFlags want;
  } cases[] = {{"left", {2, 4, 0}}, {"right", {8, 16, 0}}, {"middle", {32, 64, 0}}, {"x1", {128, 256, 1}},
               {"x2", {128, 256, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto flags = windowsButtonFlags(c.name);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->down, c.want.down);
    EXPECT_EQ(flags->up, c.want.up);
    EXPECT_EQ(flags->data, c.want.data);
  }
  EXPECT_EQ(windowsButtonFlags("x3").error().text(), "unsupported mouse button \"x3\"");
  EXPECT_EQ(windowsButtonFlags("Left").error().text(), "unsupported mouse button \"Left\"");
}

TEST(SendInput, OneTaggedRecordPerCallAndTheFailureTexts) {
  auto desktop = win::Desktop::create();
  ASSERT_TRUE(sendWindowsMouse(*desktop, 7, -3, 120, mouseeventWheel));
  ASSERT_TRUE(sendWindowsKeyboardInput(*desktop, 0, 0x1E, keyeventfScanCode));
  EXPECT_EQ(takeSent(*desktop), (std::vector<Sent>{mouseSent(7, -3, 120, 2048), keySent(0, 0x1E, 8)}));

  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED, 2);
  EXPECT_EQ(sendWindowsMouse(*desktop, 0, 0, 0, mouseeventLeftUp).error().text(),
            "SendInput inserted 0 of 1 event: Access is denied.");
  auto key = sendWindowsKeyboardInput(*desktop, 0, 0x1E, keyeventfScanCode);
  EXPECT_EQ(key.error().text(), "SendInput keyboard failed: Access is denied.");
  EXPECT_EQ(win::errorCode(key.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(takeSent(*desktop).empty());
}

TEST(Cursor, ReadAndPlacedWithTheirFailureTexts) {
  auto desktop = win::Desktop::create();
  ASSERT_TRUE(setWindowsCursor(*desktop, {300, 200}));
  EXPECT_EQ(windowsCursor(*desktop), (winPoint{300, 200}));
  EXPECT_TRUE(takeSent(*desktop).empty());  // a placement, not an injected move

  desktop->failCall("SetCursorPos", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(setWindowsCursor(*desktop, {1, 1}).error().text(), "SetCursorPos failed: Access is denied.");
  desktop->failCall("GetCursorPos", win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(windowsCursor(*desktop).error().text(), "GetCursorPos failed: Access is denied.");
}

TEST(Screen, TheVirtualDesktopFromTheMetrics) {
  win::DesktopOptions options;
  options.monitors = {{0, 0, 1920, 1080}, {-1280, -200, 0, 824}};
  auto desktop = win::Desktop::create(options);
  EXPECT_EQ(windowsScreen(*desktop), (Screen{-1280, -200, 3200, 1280}));
}

TEST(EmergencyRelease, FiveTaggedButtonReleasesWhateverFails) {
  const std::vector<Sent> all = {mouseSent(0, 0, 0, 4), mouseSent(0, 0, 0, 16), mouseSent(0, 0, 0, 64),
                                 mouseSent(0, 0, 1, 256), mouseSent(0, 0, 2, 256)};
  auto desktop = win::Desktop::create();
  ASSERT_TRUE(desktop->driver().button(win::MouseButton::kLeft, true));
  ASSERT_TRUE(desktop->driver().button(win::MouseButton::kX2, true));
  EmergencyReleaseAllButtons(*desktop);
  EXPECT_EQ(takeSent(*desktop), all);
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_LBUTTON));
  EXPECT_FALSE(desktop->driver().keyDown(win::VK_XBUTTON2));

  // The first two calls fail; the other three are still made.
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED, 2);
  EmergencyReleaseAllButtons(*desktop);
  EXPECT_EQ(takeSent(*desktop), std::vector<Sent>(all.begin() + 2, all.end()));
}

}  // namespace
}  // namespace vrel::adapter
