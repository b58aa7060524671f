// Message boxes and popup menus, drawn by the system rather than by the program, as the
// screen shows them while they are open.
#include <gtest/gtest.h>

#include "win/gdi/graphics.h"
#include "win/window/window_test_support.h"

namespace vrel::win {
namespace {

constexpr COLORREF kCaption = RGB(153, 180, 209);
constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kFrame = RGB(160, 160, 160);
constexpr COLORREF kHighlight = RGB(0, 120, 215);

COLORREF at(const clipboardformats::Image& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return RGB(p[0], p[1], p[2]);
}

int brightness(COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

// The darkest and the brightest pixel of the area.
std::pair<int, int> brightnessRange(const clipboardformats::Image& image, RECT area) {
  int darkest = 255, brightest = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      darkest = std::min(darkest, brightness(at(image, x, y)));
      brightest = std::max(brightest, brightness(at(image, x, y)));
    }
  }
  return {darkest, brightest};
}

int countOf(const clipboardformats::Image& image, RECT area, COLORREF colour) {
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) n += at(image, x, y) == colour;
  }
  return n;
}

class BoxSnapshots : public test_support::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    Graphics::of(*d_);  // windows paint from the start, as in a program
    ui_.run([&] { owner_ = recordedWindow(u"Vrel Dariro", RECT{0, 0, 900, 700}); });
  }
  clipboardformats::Image overOwner() { return Graphics::of(*d_).snapshotScreenOver(owner_).value(); }
  HWND owner_{};
};

// Its caption, question and buttons, laid out for `dpi`.
void expectBoxDrawn(Desktop& d, Driver& person, const clipboardformats::Image& image, HWND box, UINT dpi) {
  const RECT rect = d.getWindowRect(box).value();
  const auto s = [&](int v) { return v * int(dpi) / 96; };
  EXPECT_EQ(rect.right - rect.left, s(360));
  // The caption: a strip in the caption colour with the caption's dark text on it.
  const RECT caption{rect.left, rect.top, rect.right, rect.top + s(30)};
  EXPECT_EQ(at(image, caption.right - 4, caption.top + 4), kCaption);
  EXPECT_LT(brightnessRange(image, RECT{caption.left, caption.top, caption.left + s(120), caption.bottom}).first, 60);
  // The face below it, and the question in dark text above the buttons.
  EXPECT_EQ(at(image, rect.left + 4, caption.bottom + 4), kFace);
  const RECT yes = d.getWindowRect(person.control(box, IDYES).value()).value();
  const RECT text{rect.left + s(16), caption.bottom + s(16), rect.right - s(16), yes.top};
  EXPECT_LT(brightnessRange(image, text).first, 60);
  // Glyphs of the message font at this DPI, not of a font of fixed pixels: the question's
  // first line is taller at 144 DPI.
  int inked = 0;
  for (int y = text.top; y < text.bottom; ++y) inked += brightnessRange(image, RECT{text.left, y, text.right, y + 1}).first < 128;
  EXPECT_GE(inked, s(9));
  // Two framed buttons, "Oui" and "Non", with their labels, at the bottom right.
  for (HWND button : {person.control(box, IDYES).value(), person.control(box, IDNO).value()}) {
    const RECT b = d.getWindowRect(button).value();
    EXPECT_EQ(b.top, yes.top);
    EXPECT_LE(b.bottom, rect.bottom);
    EXPECT_EQ(b.right - b.left, s(88));
    EXPECT_EQ(at(image, b.left, (b.top + b.bottom) / 2), kFrame);
    EXPECT_LT(brightnessRange(image, RECT{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}).first, 60);
  }
}

TEST_F(BoxSnapshots, AnOpenMessageBoxShowsItsCaptionTextAndButtonsAtItsScreensDpi) {
  std::atomic<int> answer = 0;
  ui_.start([&] {
    answer = d_->messageBox(owner_, u"Effacer définitivement tout l’historique chiffré ?", u"Vrel Dariro",
                            MB_YESNO | MB_ICONWARNING)
                 .value_or(-1);
  });
  ShownBox box = person_.waitForBox().value();
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  {
    SCOPED_TRACE("opened at 96 DPI");
    expectBoxDrawn(*d_, person_, overOwner(), box.window, 96);
  }
  // The screen goes to 144 DPI while the box is open: the box grows with it.
  person_.setScreens({MonitorLayout{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 144}});
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  {
    SCOPED_TRACE("at 144 DPI");
    expectBoxDrawn(*d_, person_, overOwner(), box.window, 144);
  }
  const RECT rect = d_->getWindowRect(box.window).value();
  ASSERT_TRUE(person_.answerBox(IDNO));
  for (int i = 0; i < 5000 && answer == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(answer.load(), IDNO);
  // Once answered, the owner shows again where the box was.
  EXPECT_EQ(countOf(overOwner(), rect, kCaption), 0);
}

TEST_F(BoxSnapshots, AMessageBoxIsAsTallAsItsTextAndButtons) {
  struct Case {
    const char* what;
    std::u16string text;
    int lines;
    UINT dpi;
  };
  // Six lines, the last one wrapped in two.
  const std::u16string longText =
      u"Ligne un\nLigne deux\nLigne trois\nLigne quatre\nLigne cinq\n"
      u"Une dernière ligne assez longue pour ne pas tenir sur la largeur de la boîte et passer à la ligne";
  const std::u16string question = u"Effacer définitivement tout l’historique chiffré ?";
  for (const Case& c : {Case{"one line", question, 1, 96}, Case{"one line", question, 1, 144},
                        Case{"seven lines", longText, 7, 96}, Case{"seven lines", longText, 7, 144}}) {
    SCOPED_TRACE(::testing::Message() << c.what << " at " << c.dpi << " DPI");
    person_.setScreens({MonitorLayout{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, c.dpi}});
    ASSERT_TRUE(person_.waitIdle(ui_.id()));
    ui_.start([&] { (void)d_->messageBox(owner_, c.text, u"Vrel Dariro", MB_OK | MB_ICONWARNING); });
    const HWND box = person_.waitForBox().value().window;
    ASSERT_TRUE(person_.waitIdle(ui_.id()));
    const auto s = [&](int v) { return v * int(c.dpi) / 96; };
    const auto image = overOwner();
    const RECT rect = d_->getWindowRect(box).value();
    const RECT ok = d_->getWindowRect(person_.control(box, IDOK).value()).value();
    // Bands of rows with dark ink between the caption and the button, each one line of text.
    int bands = 0, lastInk = 0;
    bool inBand = false;
    for (int y = rect.top + s(30); y < ok.top; ++y) {
      const bool ink = brightnessRange(image, RECT{rect.left + s(16), y, rect.right - s(16), y + 1}).first < 128;
      if (ink && !inBand) ++bands;
      if (ink) lastInk = y;
      inBand = ink;
    }
    EXPECT_EQ(bands, c.lines);
    // The button follows the last line after a gap, with no empty area between them.
    EXPECT_GE(ok.top, lastInk + s(24));
    EXPECT_LE(ok.top, lastInk + s(24) + s(12));
    EXPECT_GT(ok.bottom, rect.bottom - s(24));
    EXPECT_LE(ok.bottom, rect.bottom);
    ASSERT_TRUE(person_.answerBox(IDOK));
    ASSERT_TRUE(person_.waitIdle(ui_.id()));
  }
}

TEST_F(BoxSnapshots, AMessageBoxStandsCentredOverItsOwnerAlsoAfterItsScreensDpiChanged) {
  // The owner takes the size the DPI change suggests, as the main window does.
  rec_.answer([&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (h != owner_ || m != WM_DPICHANGED) return std::nullopt;
    const RECT& r = *reinterpret_cast<const RECT*>(l);
    (void)d_->moveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    return 0;
  });
  ui_.run([&] { (void)d_->moveWindow(owner_, 100, 40, 1000, 640, true); });
  ui_.start([&] { (void)d_->messageBox(owner_, u"Vérifier l’appairage", u"Vrel Dariro", MB_YESNO); });
  const HWND box = person_.waitForBox().value().window;
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  const auto expectCentred = [&](int width) {
    const RECT owner = d_->getWindowRect(owner_).value();
    const RECT rect = d_->getWindowRect(box).value();
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_NEAR(rect.left + rect.right, owner.left + owner.right, 1);
    EXPECT_NEAR(rect.top + rect.bottom, owner.top + owner.bottom, 1);
  };
  {
    SCOPED_TRACE("opened at 96 DPI");
    expectCentred(360);
  }
  person_.setScreens({MonitorLayout{RECT{0, 0, 2560, 1440}, RECT{0, 0, 2560, 1400}, 144}});
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(d_->getWindowRect(owner_).value(), (RECT{100, 40, 1600, 1000}));
  {
    SCOPED_TRACE("at 144 DPI");
    expectCentred(540);
  }
  ASSERT_TRUE(person_.answerBox(IDNO));
}

TEST_F(BoxSnapshots, AnOpenMenuShowsItsItemsSeparatorGreyedAndHighlightedItems) {
  ASSERT_TRUE(person_.moveTo(150, 110));  // over the first item
  std::atomic<int> chosen = -1;
  ui_.start([&] {
    HMENU menu = d_->createPopupMenu().value();
    (void)d_->appendMenu(menu, MF_STRING, 2001, u"Ouvrir Vrel Dariro");
    (void)d_->appendMenu(menu, MF_STRING | MF_GRAYED, 2002, u"Release All");
    (void)d_->appendMenu(menu, MF_SEPARATOR, 0, u"");
    (void)d_->appendMenu(menu, MF_STRING, 2004, u"Quitter complètement");
    chosen = d_->trackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, 100, 100, owner_).value_or(-2);
    (void)d_->destroyMenu(menu);
  });
  ASSERT_TRUE(person_.waitForBox());
  auto image = overOwner();
  // The frame's right edge lies beyond the widest text.
  int right = 100;
  while (right < 899 && at(image, right + 1, 100) == kFrame) ++right;
  EXPECT_GT(right, 100 + 28 + 60);
  // Rows of 22 pixels inside a one-pixel frame, a separator row of 9.
  const RECT greyed{101, 123, right, 145}, last{101, 154, right, 176};
  EXPECT_EQ(at(image, 100, 100), kFrame);
  EXPECT_EQ(at(image, 102, 103), kHighlight);
  EXPECT_GT(brightnessRange(image, RECT{128, 101, right, 123}).second, 230);  // light text on the highlight
  EXPECT_EQ(at(image, 104, 126), kFace);
  const auto [greyDarkest, greyBrightest] = brightnessRange(image, greyed);
  EXPECT_GT(greyDarkest, 90);  // greyed text is never black
  EXPECT_LT(greyDarkest, 180);
  EXPECT_EQ(at(image, 140, 149), kFrame);  // the separator's line
  EXPECT_LT(brightnessRange(image, last).first, 60);
  EXPECT_EQ(at(image, right, 176), kFrame);  // the frame closes below the last item
  EXPECT_EQ(at(image, right - 1, 175), kFace);

  ASSERT_TRUE(person_.chooseMenuItem(0));
  for (int i = 0; i < 5000 && chosen == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(chosen.load(), 0);
  EXPECT_EQ(countOf(overOwner(), RECT{100, 100, 300, 180}, kFrame), 0);
}

TEST_F(BoxSnapshots, AMenuOpenedAtTheScreensCornerOpensUpwardsAndToTheLeft) {
  ASSERT_TRUE(person_.moveTo(0, 0));
  ui_.start([&] {
    HMENU menu = d_->createPopupMenu().value();
    (void)d_->appendMenu(menu, MF_STRING, 1, u"Ouvrir Vrel Dariro");
    (void)d_->trackPopupMenu(menu, TPM_RIGHTBUTTON, 1910, 1075, owner_);
    (void)d_->destroyMenu(menu);
  });
  ASSERT_TRUE(person_.waitForBox());
  auto screen = Graphics::of(*d_).snapshotScreen().value();
  EXPECT_EQ(at(screen, 1909, 1074), kFrame);  // its bottom right corner just above and left of the point
  EXPECT_EQ(at(screen, 1909, 1074 - 12), kFrame);
  EXPECT_EQ(at(screen, 1900, 1070), kFace);
  EXPECT_NE(at(screen, 1912, 1077), kFace);
  ASSERT_TRUE(person_.chooseMenuItem(0));
}

}  // namespace
}  // namespace vrel::win
