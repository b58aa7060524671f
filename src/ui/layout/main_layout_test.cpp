#include "ui/layout/main_layout.h"

#include <gtest/gtest.h>

#include "ui/layout/work_area.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

TEST(MainLayout, ContentDpiFollowsTheMonitorAndShrinksForSmallWindows) {
  struct Case {
    int width, height;
    win::UINT monitor, want;
  };
  const std::vector<Case> cases = {
      {640, 440, 96, 96}, {320, 440, 96, 48}, {1000, 700, 120, 120}, {1000, 700, 0, 96}, {1, 1, 96, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "@" << c.monitor);
    EXPECT_EQ(mainContentDPI(c.width, c.height, c.monitor), c.want);
  }
  EXPECT_EQ(dpiPixels(15, 120), 19);
  EXPECT_EQ(dpiPixels(56, 0), 56);
}

TEST(MainLayout, NavigationButtonsAreSqueezedOnlyWhenTheRowDoesNotFit) {
  EXPECT_EQ(navigationWidths(684), (std::array<int, 4>{125, 155, 120, 260}));
  EXPECT_EQ(navigationWidths(2000), (std::array<int, 4>{125, 155, 120, 260}));
  EXPECT_EQ(navigationWidths(354), (std::array<int, 4>{62, 77, 60, 130}));
  EXPECT_EQ(navigationWidths(0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(MainLayout, MinimumSizeStaysWithinTheWorkAreaAndDpiDefaultsTo96) {
  win::DesktopOptions options;
  options.monitors = {{0, 0, 800, 600}};
  options.workAreas = {{0, 0, 800, 560}};
  options.dpis = {120};
  auto desktop = win::Desktop::create(options);
  EXPECT_EQ(minimumWindowSize(*desktop, win::kNoWindow), (win::POINT{800, 560}));
  desktop->failCall("GetDpiForMonitor", win::ERROR_PROC_NOT_FOUND, 0);
  EXPECT_EQ(mainWorkArea(*desktop, win::kNoWindow).dpi, 96u);
  desktop->failCall("GetMonitorInfoW", win::ERROR_INVALID_HANDLE, 0);
  EXPECT_EQ(mainWorkArea(*desktop, win::kNoWindow).rect, (win::RECT{0, 0, 1024, 768}));
}

}  // namespace
}  // namespace vrel::ui
