// The main window as a person sees it, in the brand style, at two DPIs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/utf16.h"
#include "ui/layout/work_area.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/style/brand.h"
#include "ui/window/control_ids.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

// The sharing hotkey is on, so the page shows a ticked box.
constexpr char kOnePairedComputer[] =
    R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{"sharing_hotkey_enabled":true},)"
    R"("peers":[{"id":"b2","name":"Poste B","address":"10.79.0.2","platform":"windows","online":true,"paired":true}]})";

class BrandPagesTest : public UiProgramTest {
 protected:
  // The main window's client area as the screen shows it.
  void snap() {
    image_ = win::Graphics::of(*desktop_).snapshotWindow(main_).value();
    const win::RECT window = desktop_->getWindowRect(main_).value();
    const win::POINT client = desktop_->clientToScreen(main_, {0, 0}).value();
    origin_ = {client.x - window.left, client.y - window.top};
    size_ = desktop_->getClientRect(main_).value();
  }
  win::COLORREF at(int x, int y) const {
    const uint8_t* p = image_.pixel(origin_.x + x, origin_.y + y);
    return win::RGB(p[0], p[1], p[2]);
  }
  // Whether a pixel of the logical box (x, y, width, height) has about that colour.
  bool shows(int x, int y, int width, int height, win::COLORREF colour, int tolerance = 12) const {
    const win::RECT r{dpiPixels(x, dpi_), dpiPixels(y, dpi_), dpiPixels(x + width, dpi_), dpiPixels(y + height, dpi_)};
    for (int py = r.top; py < r.bottom; ++py) {
      for (int px = r.left; px < r.right; ++px) {
        const win::COLORREF c = at(px, py);
        if (std::abs(win::GetRValue(c) - win::GetRValue(colour)) <= tolerance &&
            std::abs(win::GetGValue(c) - win::GetGValue(colour)) <= tolerance &&
            std::abs(win::GetBValue(c) - win::GetBValue(colour)) <= tolerance) {
          return true;
        }
      }
    }
    return false;
  }
  int blackPixels() const {
    int count = 0;
    for (int y = 0; y < size_.bottom; ++y) {
      for (int x = 0; x < size_.right; ++x) count += at(x, y) == win::RGB(0, 0, 0);
    }
    return count;
  }

  clipboardformats::Image image_;
  win::POINT origin_;
  win::RECT size_;
  win::UINT dpi_ = 96;
};

TEST_F(BrandPagesTest, EveryPageIsDarkWithReadableTextAndTheSameLookAtBothDpis) {
  struct Shot {
    win::UINT dpi;
    int width, height;  // the client area, 1200 × 786 logical units
  };
  for (const Shot shot : {Shot{96, 1200, 786}, Shot{144, 1800, 1179}}) {
    SCOPED_TRACE(shot.dpi);
    dpi_ = shot.dpi;
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 2560, 1440}};
    screens.dpis = {shot.dpi};
    useDesktop(screens);
    script(std::string("out ") + kOnePairedComputer + "\nout {\"event\":\"log\",\"level\":\"info\",\"message\":\"fin\"}\n");
    startUi({});
    ASSERT_TRUE(logged("fin"));
    ASSERT_TRUE(desktop_->driver().resizeWindow(main_, shot.width, shot.height));
    const int margin = 22;

    // The devices page: the header, the active navigation button, the paired row in green
    // after its box, the start button in the accent.
    ASSERT_TRUE(desktop_->driver().clickControl(main_, idNavDevices));
    snap();
    EXPECT_EQ(blackPixels(), 0);
    EXPECT_EQ(at(dpiPixels(5, dpi_), dpiPixels(300, dpi_)), brandBackgroundColor);
    EXPECT_TRUE(shows(margin, 10, 56, 56, brandGreenColor, 4)) << "the header icon";
    EXPECT_TRUE(shows(margin + 70, 12, 150, 28, brandGreenColor, 4)) << "the title in the accent";
    EXPECT_TRUE(shows(margin + 70, 42, 200, 20, brandMutedColor)) << "the subtitle muted";
    EXPECT_FALSE(shows(margin + 270, 12, 400, 25, brandMutedColor)) << "no status line on the devices page";
    EXPECT_EQ(at(dpiPixels(margin + 4, dpi_), dpiPixels(78 + 16, dpi_)), brandGreenColor) << "Appareils is active";
    EXPECT_EQ(at(dpiPixels(margin + 125 + 8 + 4, dpi_), dpiPixels(78 + 16, dpi_)), brandButtonFaceColor);
    EXPECT_TRUE(shows(margin, 200, 1100, 200, win::RGB(0x86, 0xD9, 0x9B), 4)) << "the paired row";
    EXPECT_TRUE(shows(margin, 126, 500, 60, brandGreenColor, 4)) << "the heading and the start button";

    // The settings and diagnostics pages show the status line beside the title.
    for (int page : {idNavInput, idNavDiag}) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(desktop_->driver().clickControl(main_, page));
      snap();
      EXPECT_EQ(blackPixels(), 0);
      EXPECT_TRUE(shows(margin + 270, 12, 400, 25, brandMutedColor)) << "« Prêt — … » above the title's box";
      EXPECT_TRUE(shows(margin + 70, 12, 150, 28, brandGreenColor, 4));
    }
    EXPECT_TRUE(shows(margin, 126, 200, 24, brandGreenColor, 4)) << "DIAGNOSTIC";
    // The recording buttons in two rows, each a face with a light caption, then the status line
    // in light text, all between the heading and the console's label.
    for (const auto& [x, y] : {std::pair{0, 162}, {230, 162}, {0, 200}, {230, 200}}) {
      SCOPED_TRACE(x + y);
      EXPECT_EQ(at(dpiPixels(margin + x + 4, dpi_), dpiPixels(y + 4, dpi_)), brandButtonFaceColor);
      EXPECT_TRUE(shows(margin + x + 20, y + 6, 180, 18, brandTextColor, 40)) << "its caption";
    }
    EXPECT_TRUE(shows(margin, 238, 600, 20, brandTextColor, 40)) << "the status line";
    EXPECT_FALSE(shows(margin, 282, 400, 8, brandTextColor, 40)) << "a gap before the console's label";
    EXPECT_EQ(at(dpiPixels(margin + 100, dpi_), dpiPixels(126 + 204 + 100, dpi_)), brandBackgroundColor)
        << "the console is dark";
    // The console holds the log's lines in light text, no bar while they fit.
    const win::ControlState console = controlState(idConsole);
    const std::string text = utf16::toUtf8(console.text);
    for (const char* line : {"] [INFO] Journal persistant : ", "] [INFO] Moteur lancé — recherche automatique",
                             "] [INFO] fin\r\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
    EXPECT_EQ(console.style & win::WS_VSCROLL, 0u);
    const win::POINT client = desktop_->clientToScreen(main_, {0, 0}).value();
    const win::RECT box{console.rect.left - client.x, console.rect.top - client.y, console.rect.right - client.x,
                        console.rect.bottom - client.y};
    int light = 0, dark = 0;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const win::COLORREF c = at(x, y);
        const int sum = win::GetRValue(c) + win::GetGValue(c) + win::GetBValue(c);
        light += sum > 3 * 200;
        dark += sum < 3 * 60;
      }
    }
    EXPECT_GT(light, 200 * static_cast<int>(dpi_) / 96) << "the lines are drawn";
    EXPECT_GT(dark, 10 * light) << "on the dark console";
    quit(main_);
  }
}

TEST_F(BrandPagesTest, TheClassesCarryTheBrandBrushTheArrowAndTheIcons) {
  App& app = startOnThisThread();
  const win::HINSTANCE module = desktop_->getModuleHandle().value();
  const win::HCURSOR arrow = win::Graphics::of(*desktop_).loadCursor(win::HINSTANCE{}, win::IDC_ARROW).value();
  for (const char16_t* name : {kMainWindowClass, kSettingsWindowClass, kScreenLayoutClass, kFeatureWindowClass}) {
    SCOPED_TRACE(utf16::toUtf8(name));
    const win::WNDCLASSEXW wc = desktop_->getClassInfoEx(module, name).value();
    EXPECT_EQ(wc.hbrBackground, app.brand->brandBrush);
    EXPECT_NE(wc.hbrBackground, win::HBRUSH{});
    EXPECT_EQ(wc.hCursor, arrow);
    // The screen layout view is a child; the feature panels are windows of their own.
    const bool branded = name != kScreenLayoutClass;
    EXPECT_EQ(wc.hIcon, branded ? app.brand->brandIcon : win::HICON{});
    EXPECT_EQ(wc.hIconSm, branded ? app.brand->brandSmallIcon : win::HICON{});
  }
  EXPECT_TRUE(app.brand->brandIconOwned) << "the program's own icon";
  EXPECT_NE(app.brand->brandSmallIcon, app.brand->brandIcon);
  EXPECT_EQ(app.headerIconSize, dpiPixels(56, app.mainFontDPI));
  EXPECT_FALSE(desktop_->driver().controlState(app.control(idPair)).enabled) << "no computer is selected yet";
  quitOnThisThread();
  EXPECT_EQ(app.headerIcon, win::HICON{});
  auto& gdi = win::Graphics::of(*desktop_);
  EXPECT_EQ(gdi.getGuiResources(win::GR_USEROBJECTS), 0u) << "every icon is gone with the interface";
  EXPECT_EQ(gdi.getGuiResources(win::GR_GDIOBJECTS), 0u) << "and every brush and font";
}

}  // namespace
}  // namespace vrel::ui
