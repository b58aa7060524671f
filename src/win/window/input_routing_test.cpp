// Input reaching windows: the mouse to the capture or the window under the cursor, keys to
// the focus with their bits, and the key state and extra information of the messages taken.
#include <gtest/gtest.h>

#include "win/desktop.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Heard;
using test_support::Recorder;
using test_support::UiThread;

class Routing : public test_support::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ui_.run([&] { main_ = window(u"main", RECT{100, 100, 500, 400}); });
  }
  HWND window(std::u16string_view title, RECT r) { return recordedWindow(title, r); }
  HWND child(HWND parent, std::u16string_view cls, DWORD style, int id, RECT r) {
    return d_->createWindowEx(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, parent, HINSTANCE{}, static_cast<uint64_t>(id))
        .value();
  }
  std::vector<Heard> heardBy(HWND hwnd, UINT message) {
    std::vector<Heard> out;
    for (const Heard& h : rec_.heard(message)) {
      if (h.hwnd == hwnd) out.push_back(h);
    }
    return out;
  }
  HWND main_{};
};

TEST_F(Routing, ClicksGoToTheWindowUnderTheCursorInClientCoordinates) {
  HWND inner{};
  ui_.run([&] { inner = child(main_, u"Recorder", 0, 5, RECT{50, 60, 150, 160}); });
  ASSERT_TRUE(person_.moveTo(170, 180));
  ASSERT_TRUE(person_.click(MouseButton::kLeft));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  auto down = heardBy(inner, WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 20);
  EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), 20);
  EXPECT_EQ(down[0].wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(heardBy(inner, WM_LBUTTONUP).size(), 1u);
  EXPECT_TRUE(heardBy(main_, WM_LBUTTONDOWN).empty());
  // The click brought the window to the front.
  EXPECT_EQ(d_->getForegroundWindow(), main_);
}

TEST_F(Routing, ALabelLetsTheClickThroughToTheButtonBeneath) {
  HWND label{}, button{};
  ui_.run([&] {
    label = child(main_, WC_STATIC, SS_LEFT, 9, RECT{10, 10, 200, 50});
    button = child(main_, WC_BUTTON, BS_PUSHBUTTON, 1006, RECT{10, 10, 200, 50});
  });
  ASSERT_TRUE(person_.clickAt(label, POINT{20, 20}));
  auto clicked = heardBy(main_, WM_COMMAND);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].lParam, static_cast<LPARAM>(button));
}

TEST_F(Routing, MouseActivateDecidesWhetherAClickActivates) {
  HWND other{}, tool{};
  ui_.run([&] {
    other = window(u"other", RECT{600, 100, 800, 300});
    tool = window(u"tool", RECT{600, 400, 800, 500});
  });
  rec_.answer([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_MOUSEACTIVATE && h == tool) return MA_NOACTIVATE;
    return std::nullopt;
  });
  ASSERT_TRUE(d_->setForegroundWindow(main_));
  ASSERT_TRUE(person_.clickAt(tool, POINT{10, 10}));
  EXPECT_EQ(d_->getForegroundWindow(), main_);
  EXPECT_EQ(heardBy(tool, WM_LBUTTONDOWN).size(), 1u);
  ASSERT_TRUE(person_.clickAt(other, POINT{10, 10}));
  EXPECT_EQ(d_->getForegroundWindow(), other);
}

TEST_F(Routing, TheCaptureTakesMovesOutsideWithSignedCoordinates) {
  rec_.answer([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h != main_) return std::nullopt;
    if (m == WM_LBUTTONDOWN) d_->setCapture(h);
    if (m == WM_LBUTTONUP) (void)d_->releaseCapture();
    return std::nullopt;
  });
  ASSERT_TRUE(person_.drag(main_, POINT{10, 10}, POINT{-60, -30}, 1));
  auto moves = heardBy(main_, WM_MOUSEMOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), -60);
  EXPECT_EQ(GET_Y_LPARAM(moves.back().lParam), -30);
  EXPECT_EQ(heardBy(main_, WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(heardBy(main_, WM_CAPTURECHANGED).size(), 1u);
  // Without the capture the window does not hear moves outside it.
  rec_.clear();
  ASSERT_TRUE(person_.moveTo(20, 20));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_TRUE(heardBy(main_, WM_MOUSEMOVE).empty());
}

TEST_F(Routing, DoubleClicksNeedTheClassStyleAndTheTime) {
  ManualClock clock;
  DesktopOptions options;
  options.clock = &clock;
  auto d = Desktop::create(options);
  Recorder rec(*d);
  UiThread ui(*d);
  HWND w{};
  ui.run([&] {
    rec.registerClass();  // CS_DBLCLKS
    w = d->createWindowEx(0, u"Recorder", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
  });
  Driver& person = d->driver();
  ASSERT_TRUE(person.doubleClickAt(w, POINT{10, 10}));
  EXPECT_EQ(rec.heard(WM_LBUTTONDBLCLK).size(), 1u);
  ASSERT_TRUE(person.clickAt(w, POINT{10, 10}));
  clock.advance(std::chrono::milliseconds(501));
  ASSERT_TRUE(person.clickAt(w, POINT{10, 10}));
  EXPECT_EQ(rec.heard(WM_LBUTTONDBLCLK).size(), 1u);
  EXPECT_EQ(rec.heard(WM_LBUTTONDOWN).size(), 3u);
}

TEST_F(Routing, KeysReachTheFocusWithTheirBitsAndTheirExtraInformation) {
  HWND edit{};
  std::vector<std::pair<ULONG_PTR, int16_t>> seenInProc;  // extra info, Shift state
  ui_.run([&] {
    edit = child(main_, u"Recorder", 0, 3016, RECT{10, 10, 100, 40});
    d_->setFocus(edit);
  });
  rec_.answer([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == edit && m == WM_KEYDOWN) seenInProc.emplace_back(d_->getMessageExtraInfo(), d_->getKeyState(VK_SHIFT));
    return std::nullopt;
  });
  ASSERT_TRUE(d_->setForegroundWindow(main_));
  ASSERT_TRUE(person_.key(0x2A, false, true));  // left Shift
  ASSERT_TRUE(person_.key(0x1E, false, true));  // A
  ASSERT_TRUE(person_.key(0x1E, false, true));  // held: repeats
  ASSERT_TRUE(person_.key(0x1E, false, false));
  ASSERT_TRUE(person_.key(0x2A, false, false));
  ASSERT_TRUE(person_.key(0x1D, true, true));  // right Control
  ASSERT_TRUE(person_.key(0x1D, true, false));
  auto tagged = std::vector{test_support::keyboard(VK_F13, 0x64, 0, test_support::kKeyboardTag),
                            test_support::keyboard(VK_F13, 0x64, KEYEVENTF_KEYUP, test_support::kKeyboardTag)};
  ASSERT_TRUE(d_->sendInput(tagged, kInputSize));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));

  auto downs = heardBy(edit, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 5u);
  EXPECT_EQ(downs[1].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ((downs[1].lParam >> 16) & 0xFF, 0x1E);
  EXPECT_EQ((downs[1].lParam >> 30) & 1, 0);  // first press
  EXPECT_EQ((downs[2].lParam >> 30) & 1, 1);  // repeat
  EXPECT_EQ(downs[3].wParam, VK_CONTROL);
  EXPECT_EQ((downs[3].lParam >> 24) & 1, 1);  // extended
  EXPECT_EQ(downs[4].wParam, VK_F13);
  ASSERT_EQ(seenInProc.size(), 5u);
  EXPECT_NE(seenInProc[1].second & 0x8000, 0);  // Shift down as the messages left it
  EXPECT_EQ(seenInProc[3].second & 0x8000, 0);
  EXPECT_EQ(seenInProc[4].first, test_support::kKeyboardTag);
  EXPECT_EQ(seenInProc[1].first, 0u);
  // TranslateMessage made the characters of the typed key.
  auto chars = heardBy(edit, WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(u'A'));
}

}  // namespace
}  // namespace vrel::win
