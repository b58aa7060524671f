// Helpers of the drawing tests: a desktop with its drawing layer, a memory surface to draw
// on, and windows of a class with a background brush.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "win/desktop.h"
#include "win/gdi/graphics.h"
#include "win/window_constants.h"

namespace vrel::win::test_support {

// The interface's own colours: its background, its accent and its warning orange.
inline constexpr COLORREF kBrandBack = RGB(18, 23, 31);
inline constexpr COLORREF kBrandGreen = RGB(189, 212, 56);
inline constexpr COLORREF kBrandOrange = RGB(209, 124, 16);

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = Desktop::create();
    g = &Graphics::of(*desktop);
  }
  void TearDown() override {
    if (surface != HDC{}) {
      g->selectObject(surface, previousBitmap);
      EXPECT_TRUE(g->deleteObject(bitmap));
      EXPECT_TRUE(g->deleteDC(surface));
    }
  }
  // A memory DC with a width × height bitmap, filled with `background`.
  HDC memorySurface(int width, int height, COLORREF background) {
    surface = g->createCompatibleDC(HDC{}).value();
    bitmap = g->createCompatibleBitmap(surface, width, height).value();
    previousBitmap = g->selectObject(surface, bitmap);
    HBRUSH fill = g->createSolidBrush(background).value();
    RECT all{0, 0, width, height};
    g->fillRect(surface, all, fill);
    g->deleteObject(fill);
    return surface;
  }
  // A window class whose background brush is `brush`; its procedure answers through `proc`
  // when given.
  void registerClass(std::u16string name, HBRUSH brush, WNDPROC proc = nullptr) {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.lpszClassName = std::move(name);
    wc.hbrBackground = brush;
    Desktop* d = desktop.get();
    wc.lpfnWndProc = proc ? proc : WNDPROC([d](HWND h, UINT m, WPARAM w, LPARAM l) { return d->defWindowProc(h, m, w, l); });
    ASSERT_TRUE(desktop->registerClassEx(wc));
  }
  COLORREF windowPixel(HWND hwnd, int x, int y) {
    HDC dc = g->getDC(hwnd).value();
    COLORREF c = g->getPixel(dc, x, y);
    g->releaseDC(hwnd, dc);
    return c;
  }

  std::shared_ptr<Desktop> desktop;
  Graphics* g = nullptr;
  HDC surface{};
  HBITMAP bitmap{}, previousBitmap{};
};

}  // namespace vrel::win::test_support
