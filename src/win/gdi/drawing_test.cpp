#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/gdi/gdi_test_support.h"

namespace vrel::win {
namespace {

using test_support::DrawingTest;

constexpr COLORREF kBack = test_support::kBrandBack;
constexpr COLORREF kFace = test_support::kBrandGreen;
constexpr COLORREF kPen = RGB(245, 65, 65);

struct Probe {
  int x, y;
  COLORREF want;
};

TEST_F(DrawingTest, ShapesLandOnExactPixels) {
  struct Case {
    std::string name;
    std::function<void(Graphics&, HDC, HBRUSH, HPEN)> draw;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"fill: left and top in, right and bottom out",
       [](Graphics& g, HDC dc, HBRUSH face, HPEN) { g.fillRect(dc, RECT{2, 3, 6, 7}, face); },
       {{2, 3, kFace}, {5, 6, kFace}, {6, 6, kBack}, {5, 7, kBack}, {1, 3, kBack}}},
      {"frame: one pixel inside the rectangle",
       [](Graphics& g, HDC dc, HBRUSH face, HPEN) { g.frameRect(dc, RECT{10, 10, 20, 16}, face); },
       {{10, 10, kFace}, {19, 15, kFace}, {15, 10, kFace}, {11, 11, kBack}, {20, 15, kBack}, {19, 16, kBack}}},
      {"round rectangle with the null pen: fill only, one pixel short, corners cut",
       [](Graphics& g, HDC dc, HBRUSH face, HPEN) {
         HGDIOBJ oldBrush = g.selectObject(dc, face);
         HGDIOBJ oldPen = g.selectObject(dc, g.getStockObject(NULL_PEN));
         g.roundRect(dc, 0, 0, 30, 20, 16, 16);
         g.selectObject(dc, oldPen);
         g.selectObject(dc, oldBrush);
       },
       {{0, 0, kBack}, {1, 1, kBack}, {15, 0, kFace}, {0, 10, kFace}, {28, 10, kFace}, {29, 10, kBack},
        {15, 18, kFace}, {15, 19, kBack}, {28, 18, kBack}, {4, 4, kFace}}},
      {"round rectangle with a pen: outlined by it, filled inside",
       [](Graphics& g, HDC dc, HBRUSH face, HPEN pen) {
         HGDIOBJ oldBrush = g.selectObject(dc, face);
         HGDIOBJ oldPen = g.selectObject(dc, pen);
         g.roundRect(dc, 0, 0, 30, 20, 10, 10);
         g.selectObject(dc, oldPen);
         g.selectObject(dc, oldBrush);
       },
       {{15, 0, kPen}, {15, 1, kFace}, {29, 10, kPen}, {28, 10, kFace}, {15, 19, kPen}, {0, 0, kBack}}},
      {"focus rectangle: every other border pixel inverted",
       [](Graphics& g, HDC dc, HBRUSH, HPEN) { g.drawFocusRect(dc, RECT{4, 4, 12, 10}); },
       {{4, 4, RGB(255 - 18, 255 - 23, 255 - 31)}, {5, 4, kBack}, {6, 4, RGB(237, 232, 224)},
        {4, 5, kBack}, {11, 9, RGB(237, 232, 224)}, {8, 7, kBack}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = memorySurface(40, 30, kBack);
    HBRUSH face = g->createSolidBrush(kFace).value();
    HPEN pen = g->createPen(PS_SOLID, 1, kPen).value();
    c.draw(*g, dc, face, pen);
    for (const Probe& p : c.probes) EXPECT_EQ(g->getPixel(dc, p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_TRUE(g->deleteObject(face));
    EXPECT_TRUE(g->deleteObject(pen));
    TearDown();
    surface = HDC{};
  }
}

TEST_F(DrawingTest, FocusRectangleDrawnTwiceLeavesNoTrace) {
  HDC dc = memorySurface(10, 10, kBack);
  g->drawFocusRect(dc, RECT{1, 1, 9, 9});
  EXPECT_NE(g->getPixel(dc, 1, 1), kBack);
  g->drawFocusRect(dc, RECT{1, 1, 9, 9});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g->getPixel(dc, i, 1), kBack);
}

TEST_F(DrawingTest, ClipIsRestoredWithTheSavedState) {
  HDC dc = memorySurface(20, 20, kBack);
  HBRUSH face = g->createSolidBrush(kFace).value();
  HBRUSH other = g->createSolidBrush(kPen).value();
  const int saved = g->saveDC(dc);
  ASSERT_EQ(saved, 1);
  EXPECT_EQ(g->intersectClipRect(dc, 5, 5, 10, 10), 2);
  g->setTextColor(dc, kPen);
  g->fillRect(dc, RECT{0, 0, 20, 20}, face);
  EXPECT_EQ(g->getPixel(dc, 5, 5), kFace);
  EXPECT_EQ(g->getPixel(dc, 9, 9), kFace);
  EXPECT_EQ(g->getPixel(dc, 10, 10), kBack);
  EXPECT_EQ(g->getPixel(dc, 4, 5), kBack);
  ASSERT_TRUE(g->restoreDC(dc, -1));
  EXPECT_EQ(g->setTextColor(dc, 0), RGB(0, 0, 0));  // the colour set after the save is gone
  g->fillRect(dc, RECT{0, 0, 20, 20}, other);
  EXPECT_EQ(g->getPixel(dc, 19, 19), kPen);
  EXPECT_FALSE(g->restoreDC(dc, -1));  // nothing saved any more
  EXPECT_TRUE(g->deleteObject(face));
  EXPECT_TRUE(g->deleteObject(other));
}

TEST_F(DrawingTest, ObjectsSelectedInADcOrStockAreNotDeleted) {
  HDC dc = memorySurface(4, 4, kBack);
  HBRUSH face = g->createSolidBrush(kFace).value();
  HGDIOBJ old = g->selectObject(dc, face);
  EXPECT_FALSE(g->deleteObject(face));
  EXPECT_EQ(g->selectObject(dc, old), face);
  EXPECT_TRUE(g->deleteObject(face));
  EXPECT_FALSE(g->deleteObject(face));
  EXPECT_FALSE(g->deleteObject(g->getStockObject(NULL_PEN)));
  EXPECT_EQ(g->selectObject(dc, face), HGDIOBJ{});  // deleted: nothing selected
}

TEST_F(DrawingTest, AWindowOfNoWidthTakesFillsWithoutAPixel) {
  HBRUSH brush = g->createSolidBrush(kBack).value();
  HWND narrow = desktop->createWindowEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 20, kNoWindow, HINSTANCE{})
                    .value();
  HDC dc = g->getDC(narrow).value();
  EXPECT_TRUE(g->fillRect(dc, RECT{0, 0, 10, 20}, brush));
  g->releaseDC(narrow, dc);
  g->deleteObject(brush);
}

TEST_F(DrawingTest, PaintingErasesWithTheClassBrushAndLeaksNothing) {
  HBRUSH background = g->createSolidBrush(kBack).value();
  Graphics* gr = g;
  Desktop* d = desktop.get();
  registerClass(u"Painted", background, [gr, d](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_PAINT) return d->defWindowProc(h, m, w, l);
    // What an off-screen paint does: a memory surface, a brush and a font made and freed.
    PAINTSTRUCT ps;
    HDC dc = d->beginPaint(h, ps);
    HDC memory = gr->createCompatibleDC(dc).value();
    HBITMAP bits = gr->createCompatibleBitmap(dc, 20, 20).value();
    HGDIOBJ oldBits = gr->selectObject(memory, bits);
    HBRUSH face = gr->createSolidBrush(kFace).value();
    HFONT font = gr->createFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI").value();
    HGDIOBJ oldFont = gr->selectObject(memory, font);
    gr->fillRect(memory, RECT{0, 0, 20, 20}, face);
    gr->bitBlt(dc, 5, 5, 10, 10, memory, 0, 0, SRCCOPY);
    gr->selectObject(memory, oldFont);
    gr->selectObject(memory, oldBits);
    gr->deleteObject(font);
    gr->deleteObject(face);
    gr->deleteObject(bits);
    gr->deleteDC(memory);
    d->endPaint(h, ps);
    return 0;
  });
  HWND w = desktop->createWindowEx(0, u"Painted", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 40, 30, kNoWindow,
                                   HINSTANCE{}).value();
  const DWORD before = g->getGuiResources(GR_GDIOBJECTS);
  ASSERT_TRUE(desktop->invalidateRect(w, nullptr, true));
  ASSERT_TRUE(desktop->updateWindow(w));
  EXPECT_EQ(g->getGuiResources(GR_GDIOBJECTS), before);
  EXPECT_EQ(windowPixel(w, 0, 0), kBack);     // erased with the class brush
  EXPECT_EQ(windowPixel(w, 5, 5), kFace);     // copied from the memory surface
  EXPECT_EQ(windowPixel(w, 14, 14), kFace);
  EXPECT_EQ(windowPixel(w, 15, 15), kBack);
  ASSERT_TRUE(desktop->destroyWindow(w));
  EXPECT_TRUE(g->deleteObject(background));
}

TEST_F(DrawingTest, AWindowWithoutClientAreaStillGetsADeviceContext) {
  registerClass(u"Plain", HBRUSH{});
  HWND w = desktop->createWindowEx(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, kNoWindow, HINSTANCE{}).value();
  HDC dc = g->getDC(w).value();
  g->releaseDC(w, dc);
  // The client area shrinks to nothing: its surface follows, with no pixel left to copy.
  ASSERT_TRUE(desktop->setWindowPos(w, kNoWindow, 0, 0, 0, 20, SWP_NOZORDER));
  dc = g->getDC(w).value();
  EXPECT_EQ(g->releaseDC(w, dc), 1);
  ASSERT_TRUE(desktop->destroyWindow(w));
}

TEST_F(DrawingTest, BeginPaintDrawsOnlyThePartToRepaint) {
  HBRUSH face = g->createSolidBrush(kFace).value();
  registerClass(u"Plain", HBRUSH{});
  HWND w = desktop->createWindowEx(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, kNoWindow, HINSTANCE{}).value();
  ASSERT_TRUE(desktop->validateRect(w, nullptr));
  RECT part{0, 0, 5, 5};
  ASSERT_TRUE(desktop->invalidateRect(w, &part, false));
  PAINTSTRUCT ps;
  HDC dc = desktop->beginPaint(w, ps);
  g->fillRect(dc, RECT{0, 0, 20, 20}, face);
  desktop->endPaint(w, ps);
  EXPECT_EQ(windowPixel(w, 4, 4), kFace);
  EXPECT_NE(windowPixel(w, 5, 5), kFace);
  EXPECT_TRUE(g->deleteObject(face));
}

TEST_F(DrawingTest, MemorySurfacesCanBeMadeToFail) {
  HDC screen = g->getDC(kNoWindow).value();
  const DWORD before = g->getGuiResources(GR_GDIOBJECTS);
  desktop->failCall("CreateCompatibleDC", ERROR_NOT_ENOUGH_MEMORY);
  auto dc = g->createCompatibleDC(screen);
  ASSERT_FALSE(dc);
  EXPECT_EQ(errorCode(dc.error()), ERROR_NOT_ENOUGH_MEMORY);
  desktop->failCall("CreateCompatibleBitmap", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(g->createCompatibleBitmap(screen, 10, 10));
  EXPECT_EQ(g->getGuiResources(GR_GDIOBJECTS), before);
  // The next ones work again.
  HDC memory = g->createCompatibleDC(screen).value();
  EXPECT_TRUE(g->deleteDC(memory));
  EXPECT_EQ(g->releaseDC(kNoWindow, screen), 1);
}

TEST_F(DrawingTest, StandardControlsPaintInTheirParentsColours) {
  HBRUSH parentBrush = g->createSolidBrush(kBack).value();
  Graphics* gr = g;
  Desktop* d = desktop.get();
  registerClass(u"Form", parentBrush, [gr, d, parentBrush](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CTLCOLORSTATIC) {
      gr->setTextColor(HDC{w}, RGB(235, 240, 246));
      gr->setBkMode(HDC{w}, TRANSPARENT);
      return static_cast<LRESULT>(parentBrush);
    }
    return d->defWindowProc(h, m, w, l);
  });
  HWND form = desktop->createWindowEx(0, u"Form", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 90, kNoWindow, HINSTANCE{}).value();
  HWND label = desktop->createWindowEx(0, WC_STATIC, u"Bonjour", WS_CHILD | WS_VISIBLE, 0, 0, 200, 30, form,
                                       HINSTANCE{}, 1).value();
  HWND edit = desktop->createWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 30, 100, 30, form,
                                      HINSTANCE{}, 2).value();
  ASSERT_TRUE(desktop->updateWindow(label));
  ASSERT_TRUE(desktop->updateWindow(edit));
  EXPECT_EQ(windowPixel(label, 150, 25), kBack);
  bool inked = false;
  for (int x = 0; x < 80 && !inked; ++x) {
    for (int y = 0; y < 20 && !inked; ++y) inked = GetRValue(windowPixel(label, x, y)) > 128;
  }
  EXPECT_TRUE(inked) << "the label's light text shows on its dark brush";
  // The edit box's parent answers nothing for it: the system's window colour and a frame.
  EXPECT_EQ(windowPixel(edit, 50, 15), RGB(255, 255, 255));
  EXPECT_EQ(windowPixel(edit, 0, 0), RGB(160, 160, 160));
  // A ticked box: on its parent's colours, the box takes the brush and the mark the text
  // colour; with no colours of a parent, a white box with a black mark.
  HWND check = desktop->createWindowEx(0, WC_BUTTON, u"Oui", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 60, 100, 30,
                                       form, HINSTANCE{}, 3).value();
  HWND plainCheck = desktop->createWindowEx(0, WC_BUTTON, u"Oui", WS_POPUP | WS_VISIBLE | BS_AUTOCHECKBOX, 300, 0,
                                            100, 30, kNoWindow, HINSTANCE{}).value();
  for (HWND box : {check, plainCheck}) {
    desktop->sendMessage(box, BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_TRUE(desktop->updateWindow(box));
  }
  // The box spans 1..14 across and 8..21 down, the mark 3 pixels inside it.
  EXPECT_EQ(windowPixel(check, 7, 14), RGB(235, 240, 246));
  EXPECT_EQ(windowPixel(check, 2, 9), kBack);
  EXPECT_EQ(windowPixel(plainCheck, 7, 14), RGB(0, 0, 0));
  EXPECT_EQ(windowPixel(plainCheck, 2, 9), RGB(255, 255, 255));
  ASSERT_TRUE(desktop->destroyWindow(plainCheck));
  ASSERT_TRUE(desktop->destroyWindow(form));
  EXPECT_TRUE(g->deleteObject(parentBrush));
}

}  // namespace
}  // namespace vrel::win
