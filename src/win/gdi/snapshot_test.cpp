#include <gtest/gtest.h>

#include "clipboardformats/png_codec.h"
#include "win/driver.h"
#include "win/gdi/gdi_test_support.h"

namespace vrel::win {
namespace {

using test_support::DrawingTest;

constexpr COLORREF kBack = test_support::kBrandBack;
constexpr COLORREF kGreen = test_support::kBrandGreen;
constexpr COLORREF kOrange = test_support::kBrandOrange;

COLORREF at(const clipboardformats::Image& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return RGB(p[0], p[1], p[2]);
}

class SnapshotTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    back = g->createSolidBrush(kBack).value();
    green = g->createSolidBrush(kGreen).value();
    orange = g->createSolidBrush(kOrange).value();
    registerClass(u"Back", back);
    registerClass(u"Green", green);
    registerClass(u"Orange", orange);
  }
  HWND make(std::u16string_view cls, DWORD style, RECT r, HWND parent = kNoWindow, DWORD exStyle = 0) {
    return desktop->createWindowEx(exStyle, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                   HINSTANCE{}, parent == kNoWindow ? 0 : 1)
        .value();
  }
  // Paints every window as the message loop would.
  void paintAll(std::initializer_list<HWND> windows) {
    for (HWND w : windows) {
      ASSERT_TRUE(desktop->redrawWindow(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
    }
  }
  HBRUSH back{}, green{}, orange{};
};

TEST_F(SnapshotTest, WindowWithChildrenComposesInZOrderAndBecomesAPng) {
  HWND parent = make(u"Back", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{100, 50, 180, 110});
  // As on Windows, a child made earlier lies above its later siblings.
  HWND first = make(u"Green", WS_CHILD | WS_VISIBLE, RECT{10, 10, 40, 30}, parent);
  HWND second = make(u"Orange", WS_CHILD | WS_VISIBLE, RECT{30, 20, 90, 40}, parent);  // past the right edge
  HWND hidden = make(u"Green", WS_CHILD, RECT{0, 40, 80, 60}, parent);
  paintAll({parent, first, second, hidden});

  auto image = g->snapshotWindow(parent).value();
  ASSERT_EQ(image.width, 80);
  ASSERT_EQ(image.height, 60);
  EXPECT_EQ(at(image, 5, 5), kBack);
  EXPECT_EQ(at(image, 15, 15), kGreen);
  EXPECT_EQ(at(image, 35, 25), kGreen);  // where the two children overlap
  EXPECT_EQ(at(image, 45, 25), kOrange);
  EXPECT_EQ(at(image, 79, 25), kOrange);  // cut at the parent's edge
  EXPECT_EQ(at(image, 5, 50), kBack);     // the hidden child does not show
  EXPECT_EQ(image.pixel(5, 5)[3], 255);

  // Through PNG and back, pixel for pixel.
  const std::string png = snapshotPNG(image).value();
  auto decoded = clipboardformats::decodePNG(png).value();
  EXPECT_EQ(decoded.width, image.width);
  EXPECT_EQ(decoded.rgba, image.rgba);
}

TEST_F(SnapshotTest, ScreenComposesTopLevelWindowsAndKeepsLayeredAlpha) {
  HWND bottom = make(u"Green", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  HWND layered = make(u"Orange", WS_POPUP | WS_VISIBLE, RECT{50, 50, 150, 150}, kNoWindow, WS_EX_LAYERED);
  ASSERT_TRUE(desktop->setLayeredWindowAttributes(layered, 0, 128, LWA_ALPHA));
  paintAll({bottom, layered});

  auto screen = g->snapshotScreen().value();
  ASSERT_EQ(screen.width, 1920);
  EXPECT_EQ(at(screen, 10, 10), kGreen);
  EXPECT_EQ(at(screen, 200, 200), RGB(0, 0, 0));
  // Half the orange over the green.
  const COLORREF mixed = at(screen, 75, 75);
  EXPECT_NEAR(GetRValue(mixed), (209 + 189) / 2, 2);
  EXPECT_NEAR(GetGValue(mixed), (124 + 212) / 2, 2);
  EXPECT_EQ(at(screen, 120, 120), RGB(0 + (209 + 1) / 2, (124 + 1) / 2, (16 + 1) / 2));

  auto alone = g->snapshotWindow(layered).value();
  EXPECT_EQ(alone.pixel(10, 10)[3], 128);
}

TEST_F(SnapshotTest, ScrollBarsShowInTheStripsTheClientAreaLeaves) {
  HWND w = make(u"Back", WS_POPUP | WS_VISIBLE | WS_VSCROLL, RECT{0, 0, 100, 80});
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = 399;
  info.nPage = 80;
  info.nPos = 0;
  desktop->setScrollInfo(w, SB_VERT, info, false);
  paintAll({w});
  auto image = g->snapshotWindow(w).value();
  EXPECT_EQ(at(image, 10, 10), kBack);
  EXPECT_EQ(at(image, 91, 5), RGB(192, 192, 192));   // the thumb at the top
  EXPECT_EQ(at(image, 91, 75), RGB(240, 240, 240));  // the track below it
}

// Its rows also follow its font, so that a large font's rows lie apart.
TEST_F(SnapshotTest, AListsSelectedRowIsInTheHighlightColoursWhateverTheParentChose) {
  Desktop* d = desktop.get();
  Graphics* graphics = g;
  const HBRUSH rows = back;
  registerClass(u"Owner", back, [d, graphics, rows](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_CTLCOLORLISTBOX) return d->defWindowProc(h, m, w, l);
    graphics->setBkColor(HDC{w}, kOrange);
    return static_cast<LRESULT>(rows);
  });
  HWND parent = make(u"Owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 220, 120});
  HWND list = make(WC_LISTBOX, WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 110}, parent);
  for (const char16_t* item : {u"WWWWWWWW", u"WWWWWWWW"}) d->sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  d->sendMessage(list, LB_SETCURSEL, 1, 0);
  HGDIOBJ large = g->createFont(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI").value();
  d->sendMessage(list, WM_SETFONT, static_cast<WPARAM>(large), 0);
  HDC measuring = g->getDC(list).value();
  HGDIOBJ previous = g->selectObject(measuring, large);
  const int height = g->getTextMetrics(measuring).value().tmHeight;
  g->selectObject(measuring, previous);
  g->releaseDC(list, measuring);
  EXPECT_EQ(d->sendMessage(list, LB_GETITEMHEIGHT, 0, 0), height);
  paintAll({parent, list});
  auto image = g->snapshotWindow(parent).value();
  int orangeInFirst = 0;
  for (int y = 10; y < 10 + 2 * height; ++y) {
    for (int x = 10; x < 210; ++x) {
      if (at(image, x, y) != kOrange) continue;
      ASSERT_LT(y, 10 + height) << "the parent's text background in the selected row at " << x << "," << y;
      ++orangeInFirst;
    }
  }
  EXPECT_GT(orangeInFirst, 0) << "the other rows keep the parent's colours";
}

TEST_F(SnapshotTest, AnOwnerDrawnListFillsWhatItsRowsLeaveWithItsParentsBrush) {
  Desktop* d = desktop.get();
  const HBRUSH rows = green;
  registerClass(u"Owner", back, [d, rows](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CTLCOLORLISTBOX) return static_cast<LRESULT>(rows);
    return d->defWindowProc(h, m, w, l);  // the rows themselves stay unpainted
  });
  HWND parent = make(u"Owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 100});
  HWND list = make(WC_LISTBOX, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, RECT{10, 10, 110, 90}, parent,
                   WS_EX_CLIENTEDGE);
  d->sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
  paintAll({parent, list});
  auto image = g->snapshotWindow(parent).value();
  EXPECT_EQ(at(image, 5, 5), kBack);
  EXPECT_EQ(at(image, 50, 60), kGreen) << "below the rows";
  EXPECT_EQ(at(image, 10, 50), RGB(100, 100, 100)) << "the client edge is framed";
}

TEST_F(SnapshotTest, ADropDownComboIsOneFieldHighWhateverHeightItIsGiven) {
  HWND parent = make(u"Back", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 300, 360});
  // 300 pixels is the open list's height; the box itself is one line of its font high.
  HWND combo = make(WC_COMBOBOX, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 20, 210, 320}, parent);
  desktop->sendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Choisir une disposition…"));
  desktop->sendMessage(combo, CB_SETCURSEL, 0, 0);
  auto lineOf = [&](HGDIOBJ font) {
    HDC dc = g->getDC(combo).value();
    HGDIOBJ previous = g->selectObject(dc, font);
    const int height = g->getTextMetrics(dc).value().tmHeight;
    g->selectObject(dc, previous);
    g->releaseDC(combo, dc);
    return height;
  };
  const int systemLine = lineOf(HGDIOBJ{});
  EXPECT_EQ(desktop->getWindowRect(combo).value(), (RECT{10, 20, 210, 20 + systemLine + 8}));
  EXPECT_EQ(desktop->getClientRect(combo).value(), (RECT{0, 0, 200, systemLine + 8})) << "no bar of its list";
  EXPECT_EQ(desktop->sendMessage(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0), systemLine + 2);
  EXPECT_EQ(desktop->sendMessage(combo, CB_GETITEMHEIGHT, 0, 0), systemLine);

  // A larger font makes a higher field; a later move keeps that height and takes the width.
  HGDIOBJ large = g->createFont(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI").value();
  const int largeLine = lineOf(large);
  ASSERT_GT(largeLine, systemLine);
  desktop->sendMessage(combo, WM_SETFONT, static_cast<WPARAM>(large), 0);
  ASSERT_TRUE(desktop->moveWindow(combo, 20, 30, 250, 300, true));
  EXPECT_EQ(desktop->getWindowRect(combo).value(), (RECT{20, 30, 270, 30 + largeLine + 8}));
  EXPECT_EQ(desktop->sendMessage(combo, CB_GETITEMHEIGHT, 0, 0), largeLine);

  paintAll({parent, combo});
  auto image = g->snapshotWindow(parent).value();
  EXPECT_NE(at(image, 100, 30 + largeLine / 2), kBack) << "the field";
  EXPECT_EQ(at(image, 100, 30 + largeLine + 20), kBack) << "below the field, where the list shows only when open";
  g->deleteObject(large);
}

TEST_F(SnapshotTest, ACheckBoxsMarkGrowsWithTheDpi) {
  struct Case {
    UINT dpi;
    int size;
  };
  for (const Case& c : {Case{96, 13}, Case{144, 19}, Case{192, 26}}) {
    SCOPED_TRACE(c.dpi);
    desktop->driver().setScreens({MonitorLayout{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, c.dpi}});
    HWND parent = make(u"Back", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 200, 40});
    HWND check = desktop
                     ->createWindowEx(0, WC_BUTTON, u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 200, 40, parent,
                                      HINSTANCE{}, 1)
                     .value();
    paintAll({parent, check});
    auto image = g->snapshotWindow(parent).value();
    // The box's frame, from its left edge at x = 1, centred on the control's height.
    const int top = (40 - c.size) / 2;
    const COLORREF frame = at(image, 1, top + c.size / 2);
    EXPECT_EQ(at(image, c.size, top + c.size / 2), frame) << "the right side of the frame";
    EXPECT_NE(at(image, c.size + 1, top + c.size / 2), frame) << "just past the box";
    EXPECT_NE(at(image, c.size / 2, top + c.size / 2), frame) << "inside the box";
    ASSERT_TRUE(desktop->destroyWindow(parent));
  }
}

}  // namespace
}  // namespace vrel::win
