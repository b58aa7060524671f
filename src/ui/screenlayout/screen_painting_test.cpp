// What the screen layout editor shows, read back from the view's pixels at two DPIs, and the
// texts of its cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>

#include "ui/events/ui_state.h"
#include "ui/layout/work_area.h"
#include "ui/screenlayout/screen_layout.h"
#include "ui/screenlayout/screen_layout_testing.h"
#include "ui/screenlayout/screen_painting.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

using testing::kLocal;
using testing::kPosteB;

bool near(win::COLORREF a, win::COLORREF b, int tolerance) {
  return std::abs(win::GetRValue(a) - win::GetRValue(b)) <= tolerance &&
         std::abs(win::GetGValue(a) - win::GetGValue(b)) <= tolerance &&
         std::abs(win::GetBValue(a) - win::GetBValue(b)) <= tolerance;
}

class ScreenPaintingTest : public UiProgramTest {
 protected:
  // The interface at `dpi` with a window of 1200 × 786 logical units (or the size given), once it
  // has handled the snapshot; then the view's client area as the screen shows it.
  void show(win::UINT dpi, const std::string& snapshot, win::SIZE windowSize = {1200, 786}) {
    dpi_ = dpi;
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 2560, 1440}};
    screens.dpis = {dpi};
    useDesktop(screens);
    script("out " + snapshot + "\nout {\"event\":\"log\",\"level\":\"info\",\"message\":\"fin\"}\n");
    startUi({});
    ASSERT_TRUE(logged("fin"));
    ASSERT_TRUE(desktop_->driver().resizeWindow(main_, dpiPixels(windowSize.cx, dpi), dpiPixels(windowSize.cy, dpi)));
    view_ = desktop_->driver().control(main_, idScreenLayout).value();
    ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
    image_ = win::Graphics::of(*desktop_).snapshotWindow(view_).value();
    const win::RECT window = desktop_->getWindowRect(view_).value();
    const win::POINT client = desktop_->clientToScreen(view_, {0, 0}).value();
    origin_ = {client.x - window.left, client.y - window.top};
    size_ = desktop_->getClientRect(view_).value();
  }
  win::COLORREF at(int x, int y) const {
    const uint8_t* p = image_.pixel(origin_.x + x, origin_.y + y);
    return win::RGB(p[0], p[1], p[2]);
  }
  bool any(const win::RECT& r, const std::function<bool(win::COLORREF)>& wanted) const {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, size_.bottom); ++y) {
      for (int x = std::max(r.left, 0); x < std::min(r.right, size_.right); ++x) {
        if (wanted(at(x, y))) return true;
      }
    }
    return false;
  }
  bool shows(const win::RECT& r, win::COLORREF colour, int tolerance = 30) const {
    return any(r, [&](win::COLORREF c) { return near(c, colour, tolerance); });
  }
  int s(int n) const { return dpiPixels(n, dpi_); }
  ScreenRects resting(const ScreenArrangement& arrangement) const {
    return restingScreenRects(arrangement, size_.right, size_.bottom, dpi_);
  }

  win::UINT dpi_ = 96;
  win::HWND view_{};
  clipboardformats::Image image_;
  win::POINT origin_;
  win::RECT size_;
};

std::string snapshot(std::string_view local, std::string_view peers) {
  return testing::snapshot(local, peers, R"("edge":"right")");
}

TEST_F(ScreenPaintingTest, BothScreensShowWithFramesGuidesHandlesCardsHeadingAndHintAtBothDpis) {
  for (win::UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    show(dpi, snapshot(kLocal, kPosteB));
    const int32_t w = size_.right, h = size_.bottom;
    const ScreenRects r = resting({"right", 0, 1, 1});
    const win::RECT& l = r.local;
    EXPECT_FALSE(any(size_, [](win::COLORREF c) { return c == win::RGB(0, 0, 0); })) << "no black in the view";

    EXPECT_EQ(at(l.left + 2, l.top + 2), kLocalScreenColor);
    EXPECT_EQ(at(r.remote.left + 2, r.remote.top + 2), kRemoteScreenColor);
    for (win::POINT frame : {win::POINT{l.left, (l.top + l.bottom) / 2}, win::POINT{(l.left + l.right) / 2, l.top},
                             win::POINT{r.remote.right - 1, (l.top + l.bottom) / 2},
                             win::POINT{(r.remote.left + r.remote.right) / 2, r.remote.bottom - 1}}) {
      EXPECT_EQ(at(frame.x, frame.y), brandGreenColor) << frame.x << "," << frame.y;
    }
    for (const win::RECT& box : {l, r.remote}) {
      EXPECT_EQ(at(box.right + 2, box.bottom + 2), brandGreenColor) << "the handle beyond the corner";
      EXPECT_EQ(at(box.right - 10, box.bottom - 10), brandGreenColor) << "the handle inside the box";
    }

    // Dashes of 5 every 10 along this screen's top from x = 8 to W − 8, the last one cut there,
    // and down its left side from y = 32 (the view's outermost pixels show its client edge).
    const win::COLORREF background = brandBackgroundColor;
    auto dash = [&](int along, int start, int end) {
      return along >= start && along < end && (along - start) % 10 < 5 ? kLayoutGuideColor : background;
    };
    for (int x = 1; x < l.left; ++x) EXPECT_EQ(at(x, l.top), dash(x, 8, w - 8)) << "x " << x;
    for (int x = r.remote.right + 1; x < w - 1; ++x) EXPECT_EQ(at(x, l.top), dash(x, 8, w - 8)) << "x " << x;
    for (int y = 32; y < l.top; ++y) EXPECT_EQ(at(l.left, y), dash(y, 32, h - 33)) << "y " << y;
    for (int y = l.bottom + 1; y < h - 1; ++y) EXPECT_EQ(at(l.left, y), dash(y, 32, h - 33)) << "y " << y;

    // The cards: the name brighter than the other lines, the platform's image top right.
    for (const win::RECT& box : {l, r.remote}) {
      const int line = std::min(std::max(1, (box.bottom - box.top - 16) / 5), s(21));
      const int y0 = (box.top + box.bottom - 5 * line) / 2;
      EXPECT_TRUE(shows({box.left + 8, y0 + line, box.right - 8, y0 + 2 * line}, brandTextColor)) << "the name";
      EXPECT_FALSE(shows({box.left + 8, y0 + 2 * line, box.right - 8, y0 + 5 * line}, brandTextColor, 8));
      EXPECT_TRUE(shows({box.left + 8, y0 + 2 * line, box.right - 8, y0 + 3 * line}, brandMutedColor)) << "the address";
      const int size = std::min({(box.right - box.left) / 4, (box.bottom - box.top) / 3, s(48)});
      EXPECT_TRUE(any({box.right - size - 8, box.top + 8, box.right - 8, box.top + 8 + size},
                      [](win::COLORREF c) { return win::GetBValue(c) > win::GetRValue(c) + 80; }))
          << "the blue Windows image";
    }
    EXPECT_TRUE(shows({s(8), s(5), w - s(8), s(30)}, brandMutedColor)) << "the heading";
    EXPECT_TRUE(shows({s(8), h - s(29), w - s(8), h - s(4)}, brandMutedColor)) << "the hint";
    quit(main_);
  }
}

TEST_F(ScreenPaintingTest, TheLinesOfACardShareOneCentreLeftOfTheImageWhenTheFirstLiesBesideIt) {
  const std::string twoAddresses =
      R"("local":{"id":"l1","name":"salon","address":"10.78.0.1 · 198.51.100.1","os_name":"Windows 11",)"
      R"("screen_width":2560,"screen_height":1440})";
  const struct {
    const char* name;
    std::string local;
    win::SIZE window;
  } cases[] = {
      {"at the pictures' size", kLocal, {1100, 720}},
      // Boxes as small as a lower screen makes them, and a line longer than they are wide: the
      // lines get a smaller face and still show whole, inside their room.
      {"small boxes, two addresses", twoAddresses, {760, 480}},
  };
  for (const auto& c : cases) {
    for (win::UINT dpi : {96u, 144u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
      show(dpi, snapshot(c.local, kPosteB), c.window);
      const ScreenRects r = resting({"right", 0, 1, 1});
      for (const win::RECT& box : {r.local, r.remote}) {
        const int line = std::min(std::max(1, (box.bottom - box.top - 16) / 5), s(21));
        const int y0 = (box.top + box.bottom - 5 * line) / 2;
        const int size = std::min({(box.right - box.left) / 4, (box.bottom - box.top) / 3, s(48)});
        ASSERT_LT(y0, box.top + size + 12) << "the first line lies beside the image";
        const win::COLORREF fill = at(box.left + 2, box.top + 2);
        for (int i = 0; i < 5; ++i) {
          SCOPED_TRACE(i);
          // Lines under the image too: a block of lines centred apart would read as ragged.
          const int spaceRight = box.right - size - 16;
          // The text's pixels are the ones much lighter than the box, away from the image and the
          // corner's handle.
          auto text = [&](int x, int y) {
            return win::GetGValue(at(x, y)) > win::GetGValue(fill) + 60 &&
                   (y >= box.top + size + 8 || x < box.right - size - 8) && (y < box.bottom - 11 || x < box.right - 11);
          };
          int first = std::numeric_limits<int>::max(), last = -1;
          for (int y = y0 + i * line; y < y0 + (i + 1) * line; ++y) {
            for (int x = box.left + 3; x < box.right - 3; ++x) {
              if (text(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
              }
            }
          }
          ASSERT_GE(last, first) << "the line shows";
          EXPECT_NEAR(first + last + 1, box.left + 8 + spaceRight, 4) << first << ".." << last;
          // Text wider than its room is cut at both of the room's ends.
          EXPECT_FALSE(first <= box.left + 8 && last >= spaceRight - 1) << first << ".." << last << " cut";
        }
      }
      quit(main_);
    }
  }
}

TEST_F(ScreenPaintingTest, ScreensOfAbsurdSizesDrawTheSameBoxes) {
  constexpr char kHugeLocal[] =
      R"("local":{"id":"l1","name":"salon","screen_width":1e300,"screen_height":-1e300})";
  constexpr char kOddPeer[] =
      R"({"id":"b2","name":"Poste B","platform":"linux","online":true,"paired":true,)"
      R"("screen_width":1e300,"screen_height":-5})";
  show(96, snapshot(kHugeLocal, kOddPeer));
  const ScreenRects r = resting({"right", 0, 1, 1});
  EXPECT_EQ(at(r.local.left + 2, r.local.top + 2), kLocalScreenColor);
  EXPECT_EQ(at(r.local.left, r.local.top), brandGreenColor);
  EXPECT_EQ(at(r.remote.right - 3, r.remote.bottom - 3), brandGreenColor);
  EXPECT_EQ(at(r.remote.left + 2, r.remote.bottom - 15), kRemoteScreenColor);
  quit(main_);
}

TEST_F(ScreenPaintingTest, WithoutAComputerOnlyANoteAndThisComputersCardShow) {
  show(144, snapshot(kLocal, ""));
  const int32_t w = size_.right, h = size_.bottom;
  EXPECT_FALSE(any(size_, [](win::COLORREF c) { return c == win::RGB(0, 0, 0); }));
  EXPECT_TRUE(shows({s(8), s(5), w - s(8), s(40)}, brandMutedColor)) << "the note";
  EXPECT_FALSE(any(size_, [](win::COLORREF c) { return c == brandGreenColor || c == kLocalScreenColor; }))
      << "no box, frame or handle";
  const win::RECT card{w / 4, h / 3, 3 * w / 4, 2 * h / 3};
  EXPECT_TRUE(shows(card, brandTextColor)) << "the name";
  EXPECT_TRUE(any(card, [](win::COLORREF c) { return win::GetBValue(c) > win::GetRValue(c) + 80; }))
      << "the Windows image";
  quit(main_);
}

TEST_F(ScreenPaintingTest, PrintingTheClientAreaDrawsTheViewOnTheGivenDeviceContext) {
  App& app = startOnThisThread();
  applySnapshot(app, json::parse(snapshot(kLocal, kPosteB), json::Mode{}).value());
  const win::HWND v = app.control(idScreenLayout);
  const win::RECT client = desktop_->getClientRect(v).value();
  const ScreenRects r = screenLayoutRects(app, v);
  auto& gdi = win::Graphics::of(*desktop_);
  const win::HDC screen = gdi.getDC(win::kNoWindow).value();
  const win::HDC dc = gdi.createCompatibleDC(screen).value();
  const win::HBITMAP bitmap = gdi.createCompatibleBitmap(screen, client.right, client.bottom).value();
  const win::HGDIOBJ previous = gdi.selectObject(dc, bitmap);
  EXPECT_EQ(desktop_->sendMessage(v, win::WM_PRINTCLIENT, static_cast<win::WPARAM>(dc), 0), 0);
  EXPECT_EQ(gdi.getPixel(dc, r.local.left + 2, r.local.top + 2), kLocalScreenColor);
  EXPECT_EQ(gdi.getPixel(dc, r.remote.left + 2, r.remote.top + 2), kRemoteScreenColor);
  EXPECT_EQ(gdi.getPixel(dc, 1, 1), brandBackgroundColor);
  EXPECT_EQ(desktop_->sendMessage(v, win::WM_ERASEBKGND, static_cast<win::WPARAM>(dc), 0), 1) << "no erase";
  gdi.selectObject(dc, previous);
  gdi.deleteObject(bitmap);
  gdi.deleteDC(dc);
  gdi.releaseDC(win::kNoWindow, screen);
  quitOnThisThread();
}

class DeviceDetailsTest : public ::testing::Test {
 protected:
  DeviceDetailsTest() {
    app_.localID = "l1";
    app_.localName = "salon";
    app_.localScreenWidth = 2560;
    app_.localScreenHeight = 1440;
    app_.peers = {
        Peer{.ID = "m1", .Name = "Mac", .Address = "", .Platform = "darwin"},
        Peer{.ID = "x1", .Name = "Tux", .Address = "10.0.0.3", .Platform = "linux", .Online = true,
             .ScreenWidth = 1024, .ScreenHeight = 768},
        Peer{.ID = "o1", .Name = "Vieux", .Address = "10.0.0.4", .Platform = "beos", .Online = true},
        Peer{.ID = "b2", .Name = "Poste B", .Address = "", .Platform = "", .Online = true,
             .ScreenWidth = std::numeric_limits<int32_t>::max(), .ScreenHeight = -5},
    };
  }
  ManualClock clock_;
  std::shared_ptr<win::Desktop> desktop_ = win::Desktop::create({});
  App app_{*desktop_, clock_};
};

TEST_F(DeviceDetailsTest, CardsNameTheComputerItsAddressResolutionAndVirtualSize) {
  struct Case {
    const char* id;
    const char* name;
    int32_t width, height;
    double scaleX, scaleY;
    DeviceDetails want;
  };
  const Case cases[] = {
      {"l1", "salon", 0, 0, 1, 1,
       {"windows", {"Windows", "salon", "IP indisponible", "2560 × 1440", "L 100% · H 100%"}}},
      {"l1", "Ce PC", 800, 600, 0.25, 4,
       {"windows", {"Windows", "Ce PC", "IP indisponible", "800 × 600", "L 25% · H 400%"}}},
      {"m1", "Mac", 0, 0, 0.5, 2.346,
       {"darwin", {"macOS", "Mac", "IP indisponible · hors ligne", "Résolution indisponible", "L 50% · H 235%"}}},
      {"x1", "Tux", -5, 1080, 1, 1, {"linux", {"Linux", "Tux", "10.0.0.3", "1024 × 768", "L 100% · H 100%"}}},
      {"o1", "Vieux", 1, 1, 1, 1, {"beos", {"Ordinateur", "Vieux", "10.0.0.4", "1 × 1", "L 100% · H 100%"}}},
      {"zz", "Inconnu", 1920, 1080, 1, 1,
       {"", {"Ordinateur", "Inconnu", "IP indisponible", "1920 × 1080", "L 100% · H 100%"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const DeviceDetails got = deviceDetails(app_, c.id, c.name, c.width, c.height, c.scaleX, c.scaleY);
    EXPECT_EQ(got.platform, c.want.platform);
    EXPECT_EQ(got.lines, c.want.lines);
  }
  app_.localOSName = "Windows 11";
  app_.localAddress = "10.0.0.1";
  app_.localScreenWidth = 0;
  EXPECT_EQ(deviceDetails(app_, "l1", "salon", 0, 0, 1, 1).lines,
            (std::array<std::string, 5>{"Windows 11", "salon", "10.0.0.1", "Résolution indisponible",
                                        "L 100% · H 100%"}));
}

TEST_F(DeviceDetailsTest, ThePairEditorShows1920By1080ForASizeItCannotUse) {
  app_.localScreenWidth = 0;
  ScreenPixels none = screenLayoutPixels(app_);
  EXPECT_EQ(none.localWidth, 1920);
  EXPECT_EQ(none.localHeight, 1080);
  EXPECT_EQ(none.remoteWidth, 1920);
  EXPECT_EQ(none.remoteHeight, 1080);
  EXPECT_EQ(none.remoteName, kNoOtherComputerName);

  struct Case {
    const char* id;
    int32_t width, height;
  };
  app_.localScreenWidth = 2560;
  for (const Case c : {Case{"m1", 1920, 1080}, Case{"b2", 1920, 1080}, Case{"x1", 1024, 768}}) {
    SCOPED_TRACE(c.id);
    app_.selectedPeerID = c.id;
    const ScreenPixels got = screenLayoutPixels(app_);
    EXPECT_EQ(got.localWidth, 2560);
    EXPECT_EQ(got.localHeight, 1440);
    EXPECT_EQ(got.remoteWidth, c.width);
    EXPECT_EQ(got.remoteHeight, c.height);
  }
}

}  // namespace
}  // namespace vrel::ui
