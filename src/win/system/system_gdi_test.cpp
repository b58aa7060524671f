// The Windows desktop's drawing calls, read back from the pixels the system drew. Under Wine the
// window tests need an X display (scripts/test-windows runs them under Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/gdi/resources.h"
#include "win/system/system_desktop.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {
// Ours, which the system's headers make pointers and narrow texts of.
constexpr uint16_t kApplicationIcon = IDI_APPLICATION, kArrow = IDC_ARROW, kHand = IDC_HAND;
constexpr std::u16string_view kTrackbarClass = TRACKBAR_CLASS;
}  // namespace
}  // namespace vrel::win

// After the win/ headers.
#include "win/system/system_test_support.h"
// After windows.h.
#include <uxtheme.h>

namespace vrel::win {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// The interface's dark background and its accent.
constexpr COLORREF kBrandBack = RGB(18, 23, 31);
constexpr COLORREF kBrandGreen = RGB(189, 212, 56);

// A memory DC with a bitmap of the screen's format selected, filled with `background`.
class Surface {
 public:
  Surface(Gdi& gdi, int width, int height, COLORREF background) : gdi_(gdi), width_(width), height_(height) {
    const HDC screen = gdi.getDC(kNoWindow).value();
    dc_ = gdi.createCompatibleDC(screen).value();
    // A bitmap compatible with the memory DC itself would be monochrome.
    bitmap_ = gdi.createCompatibleBitmap(screen, width, height).value();
    gdi.releaseDC(kNoWindow, screen);
    previous_ = gdi.selectObject(dc_, bitmap_);
    fill(RECT{0, 0, width, height}, background);
  }
  ~Surface() {
    gdi_.selectObject(dc_, previous_);
    EXPECT_TRUE(gdi_.deleteObject(bitmap_));
    EXPECT_TRUE(gdi_.deleteDC(dc_));
  }
  HDC dc() const { return dc_; }
  void fill(const RECT& r, COLORREF colour) {
    const HBRUSH brush = gdi_.createSolidBrush(colour).value();
    EXPECT_TRUE(gdi_.fillRect(dc_, r, brush));
    EXPECT_TRUE(gdi_.deleteObject(brush));
  }
  COLORREF at(int x, int y) { return gdi_.getPixel(dc_, x, y); }
  // How many pixels of the rectangle have exactly the colour.
  int count(const RECT& r, COLORREF colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) n += at(x, y) == colour;
    }
    return n;
  }
  RECT all() const { return RECT{0, 0, width_, height_}; }

 private:
  Gdi& gdi_;
  int width_, height_;
  HDC dc_{};
  HBITMAP bitmap_{}, previous_{};
};

Gdi& systemGdi() { return SystemDesktop::processDefault().gdi(); }

HFONT font(int pixels, int weight = FW_NORMAL) {
  return systemGdi()
      .createFont(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"Segoe UI")
      .value();
}

TEST(SystemGdi, FillsFramesRoundedFacesFocusAndClipLandOnTheirPixels) {
  Gdi& gdi = systemGdi();
  Surface s(gdi, 80, 60, kWhite);
  EXPECT_EQ(s.at(0, 0), kWhite);
  EXPECT_EQ(s.at(80, 0), CLR_INVALID);

  s.fill(RECT{10, 10, 20, 20}, kRed);
  EXPECT_EQ(s.at(10, 10), kRed);
  EXPECT_EQ(s.at(19, 19), kRed);
  EXPECT_EQ(s.at(20, 20), kWhite) << "right and bottom are outside";
  EXPECT_EQ(s.count(s.all(), kRed), 100);

  // A system colour's brush paints that colour; it is the system's, never deleted.
  const HBRUSH highlight = gdi.getSysColorBrush(COLOR_HIGHLIGHT);
  ASSERT_TRUE(gdi.fillRect(s.dc(), RECT{0, 0, 4, 4}, highlight));
  EXPECT_EQ(s.at(3, 3), gdi.getSysColor(COLOR_HIGHLIGHT));
  s.fill(RECT{0, 0, 4, 4}, kWhite);

  const HBRUSH blue = gdi.createSolidBrush(kBlue).value();
  ASSERT_TRUE(gdi.frameRect(s.dc(), RECT{30, 10, 40, 20}, blue));
  EXPECT_EQ(s.at(30, 10), kBlue);
  EXPECT_EQ(s.at(39, 19), kBlue);
  EXPECT_EQ(s.at(35, 15), kWhite);
  EXPECT_EQ(s.count(RECT{30, 10, 40, 20}, kBlue), 36);

  // A face as the interface's buttons have it: the brush selected, the stock null pen, which
  // leaves the right and bottom edges out.
  const HGDIOBJ oldBrush = gdi.selectObject(s.dc(), blue);
  const HGDIOBJ oldPen = gdi.selectObject(s.dc(), gdi.getStockObject(NULL_PEN));
  EXPECT_NE(oldBrush, HGDIOBJ{});
  ASSERT_TRUE(gdi.roundRect(s.dc(), 10, 30, 50, 55, 16, 16));
  EXPECT_EQ(s.at(30, 42), kBlue);
  EXPECT_EQ(s.at(48, 42), kBlue);
  EXPECT_EQ(s.at(30, 53), kBlue);
  if (underWine()) {
    EXPECT_EQ(s.at(49, 42), kBlue) << "Wine 8: RoundRect with the null pen fills its right and bottom edges too";
    EXPECT_EQ(s.at(50, 42), kWhite);
  } else {
    EXPECT_EQ(s.at(49, 42), kWhite);
    EXPECT_EQ(s.at(30, 54), kWhite);
  }
  EXPECT_EQ(s.at(10, 30), kWhite) << "a rounded corner";
  EXPECT_EQ(s.at(10, 42), kBlue);
  EXPECT_EQ(gdi.selectObject(s.dc(), oldPen), gdi.getStockObject(NULL_PEN));
  EXPECT_EQ(gdi.selectObject(s.dc(), oldBrush), blue);
  EXPECT_FALSE(gdi.deleteObject(gdi.getStockObject(NULL_PEN))) << "stock objects are never deleted";
  EXPECT_TRUE(gdi.deleteObject(blue));

  // A focus rectangle inverts dots of its border; a second one puts them back.
  const int whiteBefore = s.count(s.all(), kWhite);
  ASSERT_TRUE(gdi.drawFocusRect(s.dc(), RECT{55, 5, 75, 25}));
  EXPECT_LT(s.count(s.all(), kWhite), whiteBefore);
  ASSERT_TRUE(gdi.drawFocusRect(s.dc(), RECT{55, 5, 75, 25}));
  EXPECT_EQ(s.count(s.all(), kWhite), whiteBefore);

  // A clip holds until the saved state comes back.
  const int saved = gdi.saveDC(s.dc());
  ASSERT_GT(saved, 0);
  EXPECT_EQ(gdi.intersectClipRect(s.dc(), 60, 30, 70, 40), 2) << "SIMPLEREGION";
  s.fill(RECT{55, 25, 80, 60}, kGreen);
  EXPECT_EQ(s.count(s.all(), kGreen), 100);
  ASSERT_TRUE(gdi.restoreDC(s.dc(), -1));
  s.fill(RECT{55, 25, 80, 60}, kGreen);
  EXPECT_EQ(s.count(s.all(), kGreen), 25 * 35);
  EXPECT_FALSE(gdi.restoreDC(s.dc(), saved)) << "that level is gone";
}

TEST(SystemGdi, BitBltCopiesOneSurfaceOntoAnother) {
  Gdi& gdi = systemGdi();
  Surface from(gdi, 20, 20, kRed);
  from.fill(RECT{5, 5, 10, 10}, kBlue);
  Surface to(gdi, 40, 40, kWhite);
  ASSERT_TRUE(gdi.bitBlt(to.dc(), 10, 10, 15, 15, from.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(to.at(10, 10), kRed);
  EXPECT_EQ(to.at(15, 15), kBlue);
  EXPECT_EQ(to.at(24, 24), kRed);
  EXPECT_EQ(to.at(25, 25), kWhite);
  EXPECT_EQ(to.count(to.all(), kBlue), 25);
  EXPECT_EQ(to.count(to.all(), kRed), 15 * 15 - 25);
}

TEST(SystemGdi, TextIsDrawnInTheTextColourAndItsBackgroundByTheMode) {
  Gdi& gdi = systemGdi();
  Surface s(gdi, 200, 120, kWhite);
  const HFONT big = font(48, FW_BOLD);
  const HGDIOBJ old = gdi.selectObject(s.dc(), big);
  EXPECT_EQ(gdi.setBkMode(s.dc(), TRANSPARENT), OPAQUE) << "a new DC paints text backgrounds";
  EXPECT_EQ(gdi.setTextColor(s.dc(), kRed), RGB(0, 0, 0));
  RECT top{0, 0, 200, 60};
  EXPECT_GT(gdi.drawText(s.dc(), u"HIM", top, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX), 0);
  const int red = s.count(RECT{0, 0, 200, 60}, kRed);
  EXPECT_GT(red, 100) << "the strokes of a large bold face carry the colour itself";
  EXPECT_EQ(s.count(s.all(), kBlue), 0);

  EXPECT_EQ(gdi.setTextColor(s.dc(), kBlue), kRed);
  EXPECT_EQ(gdi.setBkMode(s.dc(), OPAQUE), TRANSPARENT);
  EXPECT_EQ(gdi.setBkColor(s.dc(), kGreen), kWhite);
  RECT bottom{0, 60, 200, 120};
  gdi.drawText(s.dc(), u"HIM", bottom, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(s.count(RECT{0, 60, 200, 120}, kBlue), 100);
  EXPECT_GT(s.count(RECT{0, 60, 200, 120}, kGreen), 100) << "the opaque mode fills the text's cell";
  EXPECT_EQ(s.count(RECT{0, 0, 200, 60}, kRed), red) << "the first line is untouched";

  RECT nothing{0, 0, 200, 120};
  const int before = s.count(s.all(), kWhite);
  gdi.drawText(s.dc(), std::u16string(u"\0HIM", 4), nothing, DT_LEFT | DT_SINGLELINE);
  EXPECT_EQ(s.count(s.all(), kWhite), before) << "the text ends at its NUL";
  gdi.selectObject(s.dc(), old);
  EXPECT_TRUE(gdi.deleteObject(big));
}

TEST(SystemGdi, FontsOfTwoSizesMeasureApartAndWordsWrapToTheWidth) {
  Gdi& gdi = systemGdi();
  Surface s(gdi, 10, 10, kWhite);
  const HFONT small = font(12), large = font(24, FW_SEMIBOLD);
  const HGDIOBJ old = gdi.selectObject(s.dc(), small);
  const TEXTMETRICW smallMetrics = gdi.getTextMetrics(s.dc()).value();
  const SIZE smallExtent = gdi.getTextExtentPoint32(s.dc(), u"Associer").value();
  gdi.selectObject(s.dc(), large);
  const TEXTMETRICW largeMetrics = gdi.getTextMetrics(s.dc()).value();
  const SIZE largeExtent = gdi.getTextExtentPoint32(s.dc(), u"Associer").value();
  EXPECT_EQ(smallMetrics.tmHeight - smallMetrics.tmInternalLeading, 12) << "a negative height is the character's";
  EXPECT_EQ(largeMetrics.tmHeight - largeMetrics.tmInternalLeading, 24);
  EXPECT_EQ(smallMetrics.tmAscent + smallMetrics.tmDescent, smallMetrics.tmHeight);
  EXPECT_GE(largeMetrics.tmWeight, FW_SEMIBOLD);
  EXPECT_GT(largeExtent.cx, smallExtent.cx * 3 / 2);
  EXPECT_EQ(smallExtent.cy, smallMetrics.tmHeight);
  EXPECT_EQ(largeExtent.cy, largeMetrics.tmHeight);

  // Measured, not drawn: the rectangle is made to fit the text.
  gdi.selectObject(s.dc(), small);
  const std::u16string words = u"Les réglages s’appliquent sans interrompre le partage.";
  RECT wrapped{5, 5, 85, 5};
  const int height = gdi.drawText(s.dc(), words, wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  EXPECT_EQ(height, wrapped.bottom - wrapped.top);
  EXPECT_GE(height, 3 * smallMetrics.tmHeight);
  EXPECT_EQ(height % smallMetrics.tmHeight, 0) << "whole lines";
  EXPECT_LE(wrapped.right, 85);
  EXPECT_EQ(wrapped.left, 5);
  RECT line{5, 5, 85, 5};
  EXPECT_EQ(gdi.drawText(s.dc(), words, line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX), smallMetrics.tmHeight);
  EXPECT_GT(line.right, 85);
  EXPECT_EQ(s.count(s.all(), kWhite), 100) << "nothing was drawn";

  const auto glyphs = gdi.getGlyphIndices(s.dc(), u"A\uE000", GGI_MARK_NONEXISTING_GLYPHS).value();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_NE(glyphs[0], kMissingGlyph);
  EXPECT_EQ(glyphs[1], kMissingGlyph) << "a private-use character no font of the test has";

  gdi.selectObject(s.dc(), old);
  EXPECT_TRUE(gdi.deleteObject(small));
  EXPECT_TRUE(gdi.deleteObject(large));
}

void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }

// A 32-bit icon image as an .ico file holds it: the header with the doubled height, the BGRA
// rows from the bottom, then the mask (all shown).
std::string dibImage(int side, COLORREF colour) {
  std::string s;
  put32(s, 40);
  put32(s, side);
  put32(s, side * 2);
  put16(s, 1);
  put16(s, 32);
  s.append(24, '\0');
  for (int i = 0; i < side * side; ++i) {
    s += std::string{char(GetBValue(colour)), char(GetGValue(colour)), char(GetRValue(colour)), char(255)};
  }
  s.append(size_t(side) * ((side + 31) / 32 * 4), '\0');
  return s;
}

std::string icoFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string dir;
  put16(dir, 0);
  put16(dir, 1);
  put16(dir, uint16_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  std::string data;
  for (const auto& [side, image] : images) {
    dir += char(side);
    dir += char(side);
    dir.append(2, '\0');
    put16(dir, 1);
    put16(dir, 32);
    put32(dir, uint32_t(image.size()));
    put32(dir, offset + uint32_t(data.size()));
    data += image;
  }
  return dir + data;
}

std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(SystemGdi, TheProgramsIconGroupLoadsAtTheAskedSizeAndDraws) {
  Gdi& gdi = systemGdi();
  const HINSTANCE program = SystemDesktop::processDefault().getModuleHandle().value();
  Surface s(gdi, 64, 64, kBlue);
  struct Case {
    int size;
    COLORREF colour;  // the build's 16-pixel image is red, its 48-pixel one green
  };
  for (const Case& c : {Case{16, kRed}, Case{48, kGreen}}) {
    SCOPED_TRACE(c.size);
    const HICON icon = gdi.loadImage(program, 1, IMAGE_ICON, c.size, c.size, LR_DEFAULTCOLOR).value();
    ASSERT_TRUE(gdi.drawIconEx(s.dc(), 0, 0, icon, 0, 0, 0, HBRUSH{}, DI_NORMAL));
    EXPECT_EQ(s.at(0, 0), c.colour);
    EXPECT_EQ(s.at(c.size - 1, c.size - 1), c.colour);
    EXPECT_EQ(s.at(c.size, c.size), kBlue);
    EXPECT_TRUE(gdi.destroyIcon(icon));
    s.fill(s.all(), kBlue);
  }
  // 0 is the system's icon size.
  const HICON standard = gdi.loadImage(program, 1, IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR).value();
  ASSERT_TRUE(gdi.drawIconEx(s.dc(), 0, 0, standard, 0, 0, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_NE(s.at(31, 31), kBlue);
  EXPECT_EQ(s.at(32, 32), kBlue);
  EXPECT_TRUE(gdi.destroyIcon(standard));
  EXPECT_FALSE(gdi.destroyIcon(standard));

  EXPECT_FALSE(gdi.loadImage(program, 2, IMAGE_ICON, 16, 16, 0)) << "no such group";
}

TEST(SystemGdi, IconsFromImagesFilesAndTheSystem) {
  Gdi& gdi = systemGdi();
  Surface s(gdi, 64, 64, kBlue);
  // An embedded PNG, stretched as the platform images are.
  const auto png = resources::embeddedFile("platforms/platform-test.png");
  ASSERT_TRUE(png);
  const HICON stretched = gdi.createIconFromResourceEx(bytes(*png), true, kIconResourceVersion, 24, 24, 0).value();
  ASSERT_TRUE(gdi.drawIconEx(s.dc(), 4, 4, stretched, 24, 24, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_EQ(s.at(4, 4), kRed);
  EXPECT_EQ(s.at(27, 27), kRed);
  EXPECT_EQ(s.at(28, 28), kBlue);
  EXPECT_TRUE(gdi.destroyIcon(stretched));
  EXPECT_FALSE(gdi.createIconFromResourceEx(bytes("not an image"), true, kIconResourceVersion, 0, 0, 0));

  // An .ico file gives the image nearest the size asked.
  const auto path = std::filesystem::temp_directory_path() / ("vrel-icon-" + std::to_string(::GetCurrentProcessId()) + ".ico");
  {
    std::ofstream out(path, std::ios::binary);
    out << icoFile({{4, dibImage(4, kGreen)}, {16, std::string(*png)}});
  }
  s.fill(s.all(), kBlue);
  const HICON small = gdi.loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 4, 4, LR_LOADFROMFILE).value();
  const HICON large = gdi.loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE).value();
  ASSERT_TRUE(gdi.drawIconEx(s.dc(), 0, 0, small, 0, 0, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_EQ(s.at(3, 3), kGreen);
  EXPECT_EQ(s.at(4, 4), kBlue);
  ASSERT_TRUE(gdi.drawIconEx(s.dc(), 20, 20, large, 0, 0, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_EQ(s.at(35, 35), kRed);
  EXPECT_EQ(s.at(36, 36), kBlue);
  EXPECT_TRUE(gdi.destroyIcon(small));
  EXPECT_TRUE(gdi.destroyIcon(large));
  std::filesystem::remove(path);
  auto missing = gdi.loadImage(HINSTANCE{}, path.u16string(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
  ASSERT_FALSE(missing);

  // The system's own are shared: never destroyed.
  const HICON application = gdi.loadIcon(HINSTANCE{}, kApplicationIcon).value();
  EXPECT_EQ(gdi.loadIcon(HINSTANCE{}, kApplicationIcon).value(), application);
  s.fill(s.all(), kBlue);
  ASSERT_TRUE(gdi.drawIconEx(s.dc(), 0, 0, application, 0, 0, 0, HBRUSH{}, DI_NORMAL));
  EXPECT_LT(s.count(RECT{0, 0, 32, 32}, kBlue), 32 * 32);
  EXPECT_FALSE(gdi.destroyIcon(application));
  const HCURSOR arrow = gdi.loadCursor(HINSTANCE{}, kArrow).value();
  EXPECT_EQ(gdi.loadCursor(HINSTANCE{}, kArrow).value(), arrow);
  EXPECT_NE(gdi.loadCursor(HINSTANCE{}, kHand).value(), arrow);
  EXPECT_FALSE(gdi.loadCursor(HINSTANCE{}, 1));
}

TEST(SystemGdi, MisuseFails) {
  Gdi& gdi = systemGdi();
  auto gone = gdi.getDC(HWND{0x7FFF0});
  ASSERT_FALSE(gone);
  EXPECT_EQ(errorCode(gone.error()), ERROR_INVALID_WINDOW_HANDLE);
  const HBRUSH red = gdi.createSolidBrush(kRed).value();
  EXPECT_EQ(gdi.selectObject(HDC{0x7FFF0}, red), HGDIOBJ{}) << "no such DC";
  EXPECT_EQ(gdi.setTextColor(HDC{0x7FFF0}, kRed), CLR_INVALID);
  EXPECT_TRUE(gdi.deleteObject(red));
  EXPECT_FALSE(gdi.deleteObject(red)) << "gone";
  EXPECT_FALSE(gdi.createCompatibleBitmap(HDC{}, 1 << 20, 1 << 20)) << "a terabyte bitmap";
}

TEST(SystemGdi, AnObjectStillSelectedIsNotDeleted) {
  Gdi& gdi = systemGdi();
  Surface s(gdi, 8, 8, kWhite);
  const HBRUSH red = gdi.createSolidBrush(kRed).value();
  const HGDIOBJ previous = gdi.selectObject(s.dc(), red);
  const bool deleted = gdi.deleteObject(red);
  gdi.selectObject(s.dc(), previous);
  if (underWine() && deleted) GTEST_SKIP() << "Wine 8: DeleteObject of a selected brush answers TRUE, deleting it later";
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(gdi.deleteObject(red));
}

TEST(SystemGdi, GuiResourcesCountTheProcesssObjects) {
  Gdi& gdi = systemGdi();
  const DWORD before = gdi.getGuiResources(GR_GDIOBJECTS);
  if (underWine() && before == 0) GTEST_SKIP() << "Wine 8: GetGuiResources is a stub that answers 0";
  const HBRUSH brush = gdi.createSolidBrush(kRed).value();
  EXPECT_EQ(gdi.getGuiResources(GR_GDIOBJECTS), before + 1);
  EXPECT_TRUE(gdi.deleteObject(brush));
  EXPECT_EQ(gdi.getGuiResources(GR_GDIOBJECTS), before);
}

// Pixels near `colour`, which anti-aliased text reaches inside its strokes.
int nearColour(Gdi& gdi, HDC dc, const RECT& r, COLORREF colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = gdi.getPixel(dc, x, y);
      n += std::abs(GetRValue(c) - GetRValue(colour)) < 24 && std::abs(GetGValue(c) - GetGValue(colour)) < 24 &&
           std::abs(GetBValue(c) - GetBValue(colour)) < 24;
    }
  }
  return n;
}

// A top-level window on the brand background whose WM_CTLCOLORSTATIC answers the brand text
// colour, as the interface's windows do.
class BrandWindow {
 public:
  BrandWindow() : desktop_(SystemDesktop::processDefault()), gdi_(desktop_.gdi()) {
    instance_ = desktop_.getModuleHandle().value();
    back_ = gdi_.createSolidBrush(kBrandBack).value();
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.hInstance = instance_;
    wc.lpszClassName = kClass;
    wc.hbrBackground = back_;
    wc.lpfnWndProc = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_CTLCOLORSTATIC) {
        const HDC dc{wParam};
        gdi_.setTextColor(dc, kBrandGreen);
        gdi_.setBkMode(dc, TRANSPARENT);
        return static_cast<LRESULT>(back_);
      }
      return desktop_.defWindowProc(hwnd, msg, wParam, lParam);
    };
    EXPECT_TRUE(desktop_.registerClassEx(wc));
    hwnd_ = desktop_.createWindowEx(0, kClass, u"", WS_POPUP | WS_VISIBLE, 40, 40, 420, 160, kNoWindow, instance_)
                .value();
  }
  ~BrandWindow() {
    (void)desktop_.destroyWindow(hwnd_);
    (void)desktop_.unregisterClass(kClass, instance_);
    gdi_.deleteObject(back_);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  static constexpr std::u16string_view kClass = u"VrelSystemBrandTest";
  SystemDesktop& desktop_;
  Gdi& gdi_;
  HINSTANCE instance_{};
  HBRUSH back_{};
  HWND hwnd_{};
};

// The pixels of the label of a check box drawn on its window's surface, near the text colour.
int labelPixels(HWND box) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  Gdi& gdi = desktop.gdi();
  EXPECT_TRUE(desktop.redrawWindow(box, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  const RECT client = desktop.getClientRect(box).value();
  const HDC dc = gdi.getDC(box).value();
  const int n = nearColour(gdi, dc, client, kBrandGreen);
  gdi.releaseDC(box, dc);
  return n;
}

TEST(SystemControls, CheckBoxesAndRadioButtonsShowTheirLabelsInTheColourTheirParentAnswers) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  BrandWindow window;
  const HFONT label = font(22, FW_BOLD);
  int y = 10;
  for (DWORD type : {BS_AUTOCHECKBOX, BS_CHECKBOX, BS_AUTORADIOBUTTON}) {
    SCOPED_TRACE(type);
    const HWND button = desktop.createWindowEx(0, u"Button", u"Règle activée", WS_CHILD | WS_VISIBLE | type, 10, y,
                                               300, 40, window.hwnd(), HINSTANCE{}, 6208).value();
    y += 45;
    desktop.sendMessage(button, WM_SETFONT, static_cast<WPARAM>(label), 1);
    EXPECT_EQ(::GetWindowTheme(system::native(button)), nullptr) << "drawn without the visual style";
    EXPECT_GT(labelPixels(button), 40) << "the label is in the answered colour";
  }
  (void)desktop.destroyWindow(window.hwnd());
  EXPECT_TRUE(desktop.gdi().deleteObject(label));
}

// What the desktop spares the interface: the same check box made on the system directly.
TEST(SystemControls, AStyledCheckBoxIgnoresTheColourItsParentAnswers) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  BrandWindow window;
  const HFONT label = font(22, FW_BOLD);
  const ::HWND styled = ::CreateWindowExW(0, L"BUTTON", L"Règle activée", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10,
                                          10, 300, 40, system::native(window.hwnd()), nullptr, nullptr, nullptr);
  ASSERT_NE(styled, nullptr);
  desktop.sendMessage(system::ours(styled), WM_SETFONT, static_cast<WPARAM>(label), 1);
  ASSERT_NE(::GetWindowTheme(styled), nullptr) << "the test's system draws with a visual style";
  const int pixels = labelPixels(system::ours(styled));
  (void)desktop.destroyWindow(window.hwnd());
  EXPECT_TRUE(desktop.gdi().deleteObject(label));
  if (underWine() && pixels > 40) {
    GTEST_SKIP() << "Wine 8: a styled check box still paints its label in WM_CTLCOLORSTATIC's colour";
  }
  EXPECT_LT(pixels, 10);
}

TEST(SystemControls, TheTrackbarClassIsRegistered) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  BrandWindow window;
  const HWND slider = desktop.createWindowEx(0, kTrackbarClass, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 30,
                                             window.hwnd(), HINSTANCE{}, 3101).value();
  desktop.sendMessage(slider, TBM_SETRANGE, 1, LPARAM{100} << 16);
  desktop.sendMessage(slider, TBM_SETPOS, 1, 40);
  EXPECT_EQ(desktop.sendMessage(slider, TBM_GETPOS, 0, 0), 40);
  EXPECT_EQ(desktop.sendMessage(slider, TBM_GETRANGEMAX, 0, 0), 100);
}

}  // namespace
}  // namespace vrel::win
