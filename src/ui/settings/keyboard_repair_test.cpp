// The keyboard tab's local correction section: opening and closing it, the two-key test with
// keys pressed on the simulated keyboard, and the request that starts the elevated copy.
#include "ui/settings/keyboard_repair.h"

#include <gtest/gtest.h>

#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_page_fixture.h"
#include "win/driver.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

constexpr char kSnapshot[] = R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{}})";
constexpr char kOpenStatus[] =
    "Teste les deux touches. La correction demande l’autorisation Windows et un redémarrage du PC.";

class KeyboardRepairTest : public SettingsPageTest {
 protected:
  // The keyboard tab with the section open, in front, on a layout of this thread.
  SettingsWindow& openSection(App& app, win::HKL layout = win::kLayoutFrench) {
    person().setKeyboardLayout(desktop_->getCurrentThreadId(), layout);
    SettingsWindow& s = open(app, kSnapshot);
    EXPECT_TRUE(person().setForeground(main_));
    click(s, idSettingsTabKeyboard);
    click(s, idSettingsKeyboardDisclosure);
    return s;
  }
  // A physical key of this computer's keyboard, pressed and let go.
  void pressScan(uint16_t scan, bool extended = false) {
    ASSERT_TRUE(person().key(scan, extended, true));
    pump();
    ASSERT_TRUE(person().key(scan, extended, false));
    pump();
  }
  // The "²" test (3037) or the "<" test (3038) answered by the key of `scan`.
  void test(const SettingsWindow& s, int button, uint16_t scan) {
    click(s, button);
    pressScan(scan);
  }
};

TEST_F(KeyboardRepairTest, TheSectionOpensBelowTheLibraryAndClosingItEndsARepairTestOnly) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  click(s, idSettingsTabKeyboard);
  resize(s, 1000, 700);
  EXPECT_EQ(s.height, 798);
  EXPECT_FALSE(state(s, idSettingsNativeSquare).visible);

  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(text(s, idSettingsKeyboardDisclosure), "▼  Correction locale Windows · avancé");
  EXPECT_EQ(s.height, 942);
  desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, win::SB_BOTTOM, 0);
  for (int id : {-3032, -3033, 3037, 3038, 3039, 3040, 3041}) EXPECT_TRUE(state(s, id).visible) << id;
  EXPECT_FALSE(state(s, idSettingsNativeApply).enabled) << "nothing is confirmed yet";
  EXPECT_EQ(text(s, idSettingsNativeStatus), kOpenStatus);

  click(s, idSettingsNativeSquare);
  EXPECT_EQ(s.captureMode, "native-square");
  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(s.captureMode, "") << "closing the section ends its test";
  EXPECT_EQ(text(s, idSettingsKeyboardDisclosure), "▶  Correction locale Windows · avancé");
  EXPECT_EQ(s.height, 798);
  EXPECT_TRUE(state(s, idSettingsKeyboardDisclosure).focused);
  EXPECT_FALSE(state(s, idSettingsNativeStatus).visible);

  // A hotkey capture is not the section's.
  click(s, idSettingsKeyboardDisclosure);
  startSettingsCapture(app, s, "hotkey");
  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(s.captureMode, "hotkey");
  quitOnThisThread();
}

// The two tests with physical keys: the key marked "²" sends the code of "<" on a swapped
// keyboard, and only the pair 0x56 then 0x29 on a layout with "²", "<" and ">" confirms it.
TEST_F(KeyboardRepairTest, OnlySwappedCodesOnACompatibleLayoutConfirmTheSwap) {
  struct Case {
    const char* name;
    win::HKL layout;
    uint16_t square, less;
    const char* squareLabel;
    const char* lessLabel;
    const char* status;
    bool confirmed;
  };
  const Case cases[] = {
      {"swapped on French", win::kLayoutFrench, 0x56, 0x29, "Touche ² → <", "Touche < → ²", kMsgNativeSwapConfirmed,
       true},
      {"the ² key pressed in both tests", win::kLayoutFrench, 0x56, 0x56, "Touche ² → <", "Touche < → <",
       kMsgNativeNotConfirmed, false},
      {"a keyboard that is not swapped", win::kLayoutFrench, 0x29, 0x56, "Touche ² → ²", "Touche < → <",
       kMsgNativeNotConfirmed, false},
      {"swapped on US English", win::kLayoutUnitedStates, 0x56, 0x29, nullptr, nullptr, kMsgNativeLayoutMismatch,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App& app = startOnThisThread();
    SettingsWindow& s = openSection(app, c.layout);

    click(s, idSettingsNativeSquare);
    EXPECT_EQ(text(s, idSettingsNativeStatus),
              "Appuie une fois sur la touche marquée « ² » du clavier branché à ce PC. Échap annule.");
    EXPECT_TRUE(state(s, idSettingsNativeSquare).enabled);
    pressScan(c.square);
    EXPECT_EQ(s.captureMode, "");
    EXPECT_EQ(s.nativeSquare, c.square);
    if (c.layout == win::kLayoutFrench) {
      EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeTestOther);
    }

    click(s, idSettingsNativeLess);
    EXPECT_EQ(text(s, idSettingsNativeStatus),
              "Appuie une fois sur la touche marquée « < » du clavier branché à ce PC. Échap annule.");
    pressScan(c.less);
    EXPECT_EQ(s.nativeLess, c.less);
    if (c.squareLabel != nullptr) {
      EXPECT_EQ(text(s, idSettingsNativeSquare), c.squareLabel);
      EXPECT_EQ(text(s, idSettingsNativeLess), c.lessLabel);
    }
    EXPECT_EQ(text(s, idSettingsNativeStatus), c.status);
    EXPECT_EQ(state(s, idSettingsNativeApply).enabled, c.confirmed);
    EXPECT_TRUE(s.consumed.empty()) << "the key-ups of the taken keys were swallowed";
    quitOnThisThread();
  }
}

TEST_F(KeyboardRepairTest, AnotherKeyClearsItsTestAndEscapeCancelsIt) {
  App& app = startOnThisThread();
  SettingsWindow& s = openSection(app);
  test(s, idSettingsNativeSquare, 0x56);
  test(s, idSettingsNativeLess, 0x29);
  ASSERT_TRUE(state(s, idSettingsNativeApply).enabled);

  test(s, idSettingsNativeLess, 0x10);  // the A key of AZERTY
  EXPECT_EQ(s.nativeLess, 0);
  EXPECT_EQ(s.nativeSquare, 0x56) << "the other test stands";
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Code reçu : 0010. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.");
  EXPECT_FALSE(state(s, idSettingsNativeApply).enabled);

  // An extended key carries the E0 prefix in its code.
  click(s, idSettingsNativeSquare);
  ASSERT_TRUE(person().keyVk(win::VK_RCONTROL, true));
  pump();
  ASSERT_TRUE(person().keyVk(win::VK_RCONTROL, false));
  pump();
  EXPECT_EQ(s.nativeSquare, 0);
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Code reçu : E01D. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.");

  click(s, idSettingsNativeSquare);
  pressScan(0x01);  // Escape
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(s.nativeSquare, 0);
  quitOnThisThread();
}

// The section as a person sees it at the bottom of the tab, at the smallest content DPI and at
// a large one: the four buttons side by side in their columns with their captions inside, the
// status tall enough for each of its texts, all above the footer.
TEST_F(KeyboardRepairTest, TheSectionShowsWholeAtBothContentDPIs) {
  for (const SettingsShot shot : kSmallestAndShrunkContent) {
    SCOPED_TRACE(testing::Message() << shot.contentDPI << " content DPI");
    App& app = startAt(shot.dpi);
    SettingsWindow& s = openSection(app);
    resize(s, shot.width, shot.height);
    ASSERT_EQ(s.contentDPI, shot.contentDPI);
    desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, win::SB_BOTTOM, 0);

    auto& gdi = win::Graphics::of(*desktop_);
    // What the control's own drawing needs for the text: its width on one line, or the height
    // of its lines broken at the words within the control's inner width.
    auto measure = [&](int id, std::string_view text, bool lines) {
      const win::HWND hwnd = control(s, id);
      const win::HDC dc = gdi.getDC(hwnd).value();
      gdi.selectObject(dc, win::HGDIOBJ{static_cast<uint64_t>(desktop_->sendMessage(hwnd, win::WM_GETFONT, 0, 0))});
      const win::RECT rect = state(s, id).rect;
      win::RECT room{0, 0, rect.right - rect.left - 6, 0};
      gdi.drawText(dc, utf16::fromUtf8(text), room,
                   win::DT_CALCRECT | win::DT_NOPREFIX | (lines ? win::DT_WORDBREAK : win::DT_SINGLELINE));
      gdi.releaseDC(hwnd, dc);
      return lines ? room.bottom - room.top : room.right - room.left;
    };

    const win::RECT feedback = state(s, idSettingsMapping).rect;
    win::RECT previous{};
    for (int id = idSettingsNativeSquare; id <= idSettingsNativeUndo; ++id) {
      const win::ControlState button = state(s, id);
      EXPECT_TRUE(button.visible) << id;
      const int width = button.rect.right - button.rect.left;
      EXPECT_LE(measure(id, utf16::toUtf8(button.text), false), width - 6) << utf16::toUtf8(button.text);
      if (id != idSettingsNativeSquare) {
        EXPECT_EQ(button.rect.top, previous.top) << "one row";
        EXPECT_LT(previous.right, button.rect.left) << id << " reaches into the column before";
        EXPECT_EQ(width, previous.right - previous.left) << "columns of one width";
      }
      EXPECT_LE(button.rect.bottom, feedback.top) << id;
      previous = button.rect;
    }
    EXPECT_FALSE(state(s, idSettingsNativeApply).enabled);

    const win::ControlState status = state(s, idSettingsNativeStatus);
    EXPECT_TRUE(status.visible);
    EXPECT_GT(status.rect.top, previous.bottom);
    EXPECT_LE(status.rect.bottom, feedback.top);
    for (const char* text : {kOpenStatus, kMsgNativeLayoutMismatch, kMsgNativeNotConfirmed, kMsgRepairInjectedKey,
                             "Appuie une fois sur la touche marquée « ² » du clavier branché à ce PC. Échap annule.",
                             "Code reçu : E01D. Ce test concerne uniquement les touches ² et <. Aucun réglage changé."}) {
      EXPECT_LE(measure(idSettingsNativeStatus, text, true), status.rect.bottom - status.rect.top) << text;
    }
    quitOnThisThread();
  }
}

}  // namespace
}  // namespace vrel::ui
