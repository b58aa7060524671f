// The Windows desktop's windows, dialogs and monitors, on the system's own. Under Wine they
// need an X display (scripts/test-windows runs them under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win/dialog_template.h"
#include "win/errors.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_test_window.h"
// After windows.h.
#include <uxtheme.h>

namespace vrel::win {
namespace {

using namespace std::chrono_literals;

constexpr UINT kSubclassed = WM_APP + 2;

TEST(SystemWindows, TextValuesFamilyAndMessages) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow window(desktop);
  const HWND hwnd = window.hwnd();
  EXPECT_TRUE(window.saw(WM_CREATE));

  const std::u16string title = u"Fenêtre d’essai 😀";
  ASSERT_TRUE(desktop.setWindowText(hwnd, title));
  EXPECT_EQ(desktop.getWindowText(hwnd), title);
  EXPECT_EQ(desktop.getWindowTextLength(hwnd), static_cast<int>(title.size()));
  EXPECT_EQ(desktop.sendMessage(hwnd, kAsk, 7, 9), 16);

  // Styles read back as unsigned 32-bit values, as the simulated desktop gives them.
  const int64_t style = desktop.getWindowLongPtr(hwnd, GWL_STYLE).value();
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_GE(style, 0);
  EXPECT_EQ(desktop.setWindowLongPtr(hwnd, GWLP_USERDATA, 0x1234).value(), 0);
  EXPECT_EQ(desktop.getWindowLongPtr(hwnd, GWLP_USERDATA).value(), 0x1234);
  EXPECT_EQ(errorCode(desktop.getWindowLongPtr(hwnd, GWLP_WNDPROC).error()), ERROR_INVALID_PARAMETER);

  const HWND edit = desktop.createWindowEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, hwnd,
                                           HINSTANCE{}, 101).value();
  EXPECT_EQ(desktop.getDlgItem(hwnd, 101), edit);
  EXPECT_EQ(desktop.getDlgCtrlID(edit), 101);
  ASSERT_TRUE(desktop.setDlgItemText(hwnd, 101, u"Coller 𝄞"));
  EXPECT_EQ(desktop.getWindowText(edit), u"Coller 𝄞");
  EXPECT_TRUE(desktop.isChild(hwnd, edit));
  EXPECT_EQ(desktop.getAncestor(edit, GA_PARENT), hwnd);
  EXPECT_EQ(desktop.getAncestor(edit, GA_ROOT), hwnd);
  std::vector<HWND> children;
  desktop.enumChildWindows(hwnd, [&](HWND child) {
    children.push_back(child);
    return true;
  });
  EXPECT_EQ(children, std::vector{edit});
  int seen = 0;
  ASSERT_TRUE(desktop.enumWindows([&](HWND) { return ++seen < 2; }));  // stopped by the callback
  EXPECT_EQ(seen, 2);

  EXPECT_FALSE(desktop.enableWindow(edit, false));
  EXPECT_FALSE(desktop.isWindowEnabled(edit));
  EXPECT_TRUE(desktop.enableWindow(edit, true));

  ASSERT_TRUE(desktop.destroyWindow(hwnd));
  EXPECT_FALSE(desktop.isWindow(edit));
  EXPECT_EQ(errorCode(desktop.getWindowLongPtr(hwnd, GWL_STYLE).error()), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(errorCode(desktop.setWindowText(hwnd, u"x").error()), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(SystemWindows, GeometryScrollBarsPaintingAndTimers) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow window(desktop);
  const HWND hwnd = window.hwnd();
  const HWND child = desktop.createWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, hwnd,
                                            HINSTANCE{}, 5).value();

  ASSERT_TRUE(desktop.setWindowPos(hwnd, kNoWindow, 100, 120, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(desktop.getWindowRect(hwnd).value(), (RECT{100, 120, 420, 360}));
  const RECT client = desktop.getClientRect(hwnd).value();
  EXPECT_EQ(client.left, 0);
  EXPECT_GT(client.right, 0);
  const POINT onScreen = desktop.clientToScreen(hwnd, {5, 6}).value();
  EXPECT_GE(onScreen.x, 105);
  EXPECT_EQ(desktop.screenToClient(hwnd, onScreen).value(), (POINT{5, 6}));
  ASSERT_TRUE(desktop.moveWindow(hwnd, 110, 130, 330, 250, false));
  EXPECT_EQ(desktop.getWindowRect(hwnd).value(), (RECT{110, 130, 440, 380}));

  HDWP batch = desktop.beginDeferWindowPos(1).value();
  batch = desktop.deferWindowPos(batch, child, kNoWindow, 30, 40, 50, 60, SWP_NOZORDER).value();
  ASSERT_TRUE(desktop.endDeferWindowPos(batch));
  const RECT placed = desktop.getWindowRect(child).value();
  const POINT corner = desktop.screenToClient(hwnd, {placed.left, placed.top}).value();
  EXPECT_EQ(corner, (POINT{30, 40}));
  EXPECT_EQ(placed.right - placed.left, 50);

  ASSERT_TRUE(desktop.showScrollBar(hwnd, SB_VERT, true));
  EXPECT_LT(desktop.getClientRect(hwnd).value().right, 330);
  SCROLLINFO range;
  range.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  range.nMax = 100;
  range.nPage = 10;
  range.nPos = 30;
  EXPECT_EQ(desktop.setScrollInfo(hwnd, SB_VERT, range, false), 30);
  SCROLLINFO read;
  read.fMask = SIF_ALL;
  ASSERT_TRUE(desktop.getScrollInfo(hwnd, SB_VERT, read));
  EXPECT_EQ(read.nMax, 100);
  EXPECT_EQ(read.nPage, 10u);
  EXPECT_EQ(read.nPos, 30);

  desktop.showWindow(hwnd, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(desktop.updateWindow(hwnd));
  const RECT part{1, 2, 30, 40};
  ASSERT_TRUE(desktop.validateRect(hwnd, nullptr));
  ASSERT_TRUE(desktop.invalidateRect(hwnd, &part, false));
  ASSERT_TRUE(desktop.getUpdateRect(hwnd).has_value());
  EXPECT_EQ(*desktop.getUpdateRect(hwnd), part);
  window.paintedDc = HDC{};
  ASSERT_TRUE(desktop.updateWindow(hwnd));
  EXPECT_NE(window.paintedDc, HDC{});
  EXPECT_EQ(window.painted, part);
  EXPECT_FALSE(desktop.getUpdateRect(hwnd).has_value());
  ASSERT_TRUE(desktop.redrawWindow(hwnd, nullptr, RDW_INVALIDATE));
  EXPECT_TRUE(desktop.getUpdateRect(hwnd).has_value());

  const size_t before = window.messages.size();
  EXPECT_EQ(desktop.setTimer(hwnd, 77, 10).value(), 77u);
  EXPECT_TRUE(pumpUntil(desktop, [&] {
    return std::find(window.messages.begin() + static_cast<std::ptrdiff_t>(before), window.messages.end(),
                     UINT{WM_TIMER}) != window.messages.end();
  }));
  EXPECT_TRUE(desktop.killTimer(hwnd, 77));
  EXPECT_FALSE(desktop.killTimer(hwnd, 77));
}

LRESULT answerFortyTwo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t id, uint64_t refData) {
  if (msg == kSubclassed) return static_cast<LRESULT>(42 + id + refData);
  return SystemDesktop::processDefault().defSubclassProc(hwnd, msg, wParam, lParam);
}

LRESULT answerOuter(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t, uint64_t) {
  if (msg == kSubclassed) return 1000 + SystemDesktop::processDefault().defSubclassProc(hwnd, msg, wParam, lParam);
  return SystemDesktop::processDefault().defSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(SystemWindows, SubclassesRunLastInstalledFirst) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow window(desktop);
  const HWND hwnd = window.hwnd();
  ASSERT_TRUE(desktop.setWindowSubclass(hwnd, answerFortyTwo, 1, 0));
  EXPECT_EQ(desktop.sendMessage(hwnd, kSubclassed, 0, 0), 43);
  ASSERT_TRUE(desktop.setWindowSubclass(hwnd, answerFortyTwo, 1, 100));  // the same pair: new data
  EXPECT_EQ(desktop.sendMessage(hwnd, kSubclassed, 0, 0), 143);
  ASSERT_TRUE(desktop.setWindowSubclass(hwnd, answerOuter, 1, 0));
  EXPECT_EQ(desktop.sendMessage(hwnd, kSubclassed, 0, 0), 1143);
  EXPECT_EQ(desktop.sendMessage(hwnd, kAsk, 1, 2), 3);  // passed on to the window's procedure
  EXPECT_TRUE(desktop.removeWindowSubclass(hwnd, answerFortyTwo, 1));
  EXPECT_FALSE(desktop.removeWindowSubclass(hwnd, answerFortyTwo, 2));
  EXPECT_EQ(desktop.sendMessage(hwnd, kSubclassed, 0, 0), 1000);
  EXPECT_TRUE(desktop.removeWindowSubclass(hwnd, answerOuter, 1));
}

// A template as our dialogs build theirs: DS_SETFONT, items on 4-byte boundaries, predefined
// classes by atom.
std::vector<std::byte> testTemplate() {
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 2, {0, 0, 200, 80},
                         u"Nommer avant de coller", 9, u"Segoe UI");
  t.item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {10, 10, 180, 14}, 101, 0x0081, u"");
  t.item(WS_TABSTOP | BS_DEFPUSHBUTTON, {10, 40, 180, 14}, IDOK, 0x0080, u"Coller");
  return t.take();
}

TEST(SystemDialogs, ATemplateOfOursRunsModallyUntilEnded) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  TestWindow owner(desktop);
  const std::vector<std::byte> bytes = testTemplate();
  // -1 is also the system's failure: a dialog that ended with it still answers it.
  for (const intptr_t result : {intptr_t{7}, intptr_t{-1}}) {
    SCOPED_TRACE(result);
    LPARAM given = 0;
    std::u16string typed, caption;
    bool ownerDisabled = false;
    const auto ended = desktop.dialogBoxIndirectParam(
        desktop.getModuleHandle().value(), bytes, owner.hwnd(),
        [&](HWND dialog, UINT msg, WPARAM, LPARAM lParam) -> intptr_t {
          if (msg == WM_INITDIALOG) {
            given = lParam;
            caption = desktop.getWindowText(dialog);
            EXPECT_TRUE(desktop.setDlgItemText(dialog, 101, u"Résumé 😀"));
            typed = desktop.getWindowText(desktop.getDlgItem(dialog, 101));
            // Ended from its loop, where the owner is disabled.
            EXPECT_TRUE(desktop.postMessage(dialog, kAsk, 0, 0));
            return 1;
          }
          if (msg != kAsk) return 0;
          ownerDisabled = !desktop.isWindowEnabled(owner.hwnd());
          EXPECT_TRUE(desktop.endDialog(dialog, result));
          return 1;
        },
        0x5EED);
    ASSERT_TRUE(ended) << ended.error().text();
    EXPECT_EQ(*ended, result);
    EXPECT_EQ(given, 0x5EED);
    EXPECT_EQ(caption, u"Nommer avant de coller");
    EXPECT_EQ(typed, u"Résumé 😀");
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(desktop.isWindowEnabled(owner.hwnd()));
  }

  // A template cut short never reaches the system, which would read past its end.
  const auto cut = desktop.dialogBoxIndirectParam(HINSTANCE{}, std::span(bytes).first(bytes.size() - 6), kNoWindow,
                                                  [](HWND, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }, 0);
  EXPECT_EQ(errorCode(cut.error()), ERROR_INVALID_PARAMETER);
  const auto orphan = desktop.dialogBoxIndirectParam(HINSTANCE{}, bytes, HWND{0xDEAD0},
                                                     [](HWND, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }, 0);
  EXPECT_EQ(errorCode(orphan.error()), ERROR_INVALID_WINDOW_HANDLE);
}

// A disabled check box, painted on its parent's colours: its label in the grey text colour, never
// embossed as the system draws a disabled label without a style (white under a grey shadow); its
// mark on the parent's colours, never filled with the light button face.
struct DisabledMark {
  int grey = 0, white = 0;              // right of the mark
  int page = 0, face = 0, lighter = 0;  // in the mark's square, left of the label
};
DisabledMark disabledMark(SystemDesktop& desktop, HWND box, COLORREF page) {
  EXPECT_TRUE(desktop.updateWindow(box));
  auto& gdi = desktop.gdi();
  const HDC dc = gdi.getDC(box).value();
  const RECT client = desktop.getClientRect(box).value();
  const COLORREF grey = gdi.getSysColor(COLOR_GRAYTEXT), face = gdi.getSysColor(COLOR_BTNFACE);
  const auto light = [](COLORREF c) { return std::max({GetRValue(c), GetGValue(c), GetBValue(c)}); };
  const int greyest = std::max(light(grey), light(gdi.getSysColor(COLOR_BTNSHADOW)));
  DisabledMark seen;
  for (int y = 0; y < client.bottom; ++y) {
    // The mark is a square no taller than the button, whatever the DPI makes it; the label
    // starts right of it.
    for (int x = 0; x < client.bottom / 2; ++x) {
      const COLORREF c = gdi.getPixel(dc, x, y);
      seen.page += c == page ? 1 : 0;
      seen.face += c == face || c == RGB(255, 255, 255) ? 1 : 0;
      seen.lighter += light(c) > greyest ? 1 : 0;
    }
    for (int x = client.bottom + 4; x < client.right; ++x) {
      const COLORREF c = gdi.getPixel(dc, x, y);
      seen.grey += c == grey ? 1 : 0;
      seen.white += c == RGB(255, 255, 255) ? 1 : 0;
    }
  }
  gdi.releaseDC(box, dc);
  return seen;
}

TEST(SystemControls, ADisabledCheckBoxShowsItsLabelAndMarkGreyAndATemplatesCheckBoxHasNoStyleEither) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  auto& gdi = desktop.gdi();
  TestWindow window(desktop);
  // A dark page, as the interface's: its brush and light text for the static controls.
  constexpr COLORREF kPage = RGB(18, 23, 31);
  const HBRUSH dark = gdi.createSolidBrush(kPage).value();
  window.answer = [&](UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_CTLCOLORSTATIC) return std::nullopt;
    gdi.setTextColor(HDC{wParam}, RGB(235, 240, 246));
    gdi.setBkMode(HDC{wParam}, TRANSPARENT);
    return static_cast<LRESULT>(dark);
  };
  const HWND box = desktop.createWindowEx(0, u"BUTTON", u"Partager automatiquement",
                                          WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX, 10, 10, 300, 24,
                                          window.hwnd(), HINSTANCE{}, 7).value();
  desktop.showWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  for (const LRESULT state : {BST_UNCHECKED, BST_CHECKED}) {
    SCOPED_TRACE(state);
    // Ticked while disabled too, as the settings fill their controls.
    desktop.sendMessage(box, BM_SETCHECK, static_cast<WPARAM>(state), 0);
    const DisabledMark made = disabledMark(desktop, box, kPage);
    EXPECT_GT(made.grey, 20);
    EXPECT_EQ(made.white, 0);
    EXPECT_GT(made.page, 20) << "the mark's square on the page's colour";
    EXPECT_EQ(made.face, 0) << "the mark filled with the light button face reads as enabled";
    EXPECT_EQ(made.lighter, 0) << "nothing in the mark lighter than the system's greys";
  }

  // The system makes a template's controls itself.
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT, 1, {0, 0, 200, 60},
                         u"Case", 9, u"Segoe UI");
  t.item(WS_DISABLED | BS_AUTOCHECKBOX, {10, 10, 180, 14}, 102, 0x0080, u"Partager automatiquement");
  const std::vector<std::byte> bytes = t.take();
  DisabledMark inDialog;
  const auto ended = desktop.dialogBoxIndirectParam(
      desktop.getModuleHandle().value(), bytes, window.hwnd(),
      [&](HWND dialog, UINT msg, WPARAM, LPARAM) -> intptr_t {
        if (msg == WM_INITDIALOG) {
          EXPECT_TRUE(desktop.postMessage(dialog, kAsk, 0, 0));
          return 1;
        }
        if (msg != kAsk) return 0;
        EXPECT_EQ(::GetWindowTheme(system::native(desktop.getDlgItem(dialog, 102))), nullptr)
            << "drawn without the visual style, as those the desktop makes";
        inDialog = disabledMark(desktop, desktop.getDlgItem(dialog, 102), gdi.getSysColor(COLOR_BTNFACE));
        EXPECT_TRUE(desktop.endDialog(dialog, 1));
        return 1;
      },
      0);
  ASSERT_TRUE(ended) << ended.error().text();
  EXPECT_GT(inDialog.grey, 20);
  EXPECT_EQ(inDialog.white, 0);
  window.answer = nullptr;
  gdi.deleteObject(dark);
}

TEST(SystemDialogs, AMessageBoxAnswersWithTheButtonPressed) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const std::u16string caption = u"Vrel – essai de boîte";
  // The person: finds the box by its caption and presses its OK button.
  std::jthread person([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      HWND box = kNoWindow;
      (void)desktop.enumWindows([&](HWND hwnd) {
        if (desktop.getWindowText(hwnd) == caption) box = hwnd;
        return box == kNoWindow;
      });
      if (box != kNoWindow) {
        (void)desktop.postMessage(box, WM_COMMAND, IDOK, 0);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto answer = desktop.messageBox(kNoWindow, u"Le presse-papiers est prêt.", caption, MB_OKCANCEL);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, IDOK);
}

TEST(SystemMonitors, ThePrimaryMonitorAndItsDpi) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const HMONITOR primary = desktop.monitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ASSERT_NE(primary, HMONITOR{});
  const MONITORINFO info = desktop.getMonitorInfo(primary).value();
  EXPECT_EQ(info.rcMonitor, (RECT{0, 0, desktop.getSystemMetrics(SM_CXSCREEN), desktop.getSystemMetrics(SM_CYSCREEN)}));
  EXPECT_NE(info.dwFlags & MONITORINFOF_PRIMARY, 0u);
  EXPECT_GE(info.rcWork.left, info.rcMonitor.left);
  EXPECT_LE(info.rcWork.bottom, info.rcMonitor.bottom);
  EXPECT_EQ(desktop.monitorFromRect(RECT{10, 10, 11, 11}, MONITOR_DEFAULTTONEAREST), primary);
  EXPECT_EQ(desktop.monitorFromPoint({-100000, -100000}, MONITOR_DEFAULTTONULL), HMONITOR{});
  EXPECT_EQ(desktop.monitorFromPoint({-100000, -100000}, MONITOR_DEFAULTTONEAREST), primary);
  EXPECT_FALSE(desktop.getMonitorInfo(HMONITOR{0xDEAD0}));

  TestWindow window(desktop);
  EXPECT_EQ(desktop.monitorFromWindow(window.hwnd(), MONITOR_DEFAULTTONULL), primary);
  const auto [dpiX, dpiY] = desktop.getDpiForMonitor(primary, MDT_EFFECTIVE_DPI).value();
  EXPECT_GE(dpiX, 96u);
  EXPECT_EQ(dpiX, dpiY);
  EXPECT_EQ(desktop.getDpiForWindow(window.hwnd()).value(), dpiX);
  EXPECT_EQ(desktop.getDpiForWindow(HWND{0xDEAD0}).value(), 0u);
  const int scrollBar = desktop.getSystemMetricsForDpi(SM_CXVSCROLL, 96).value();
  EXPECT_GT(scrollBar, 0);
  EXPECT_NEAR(desktop.getSystemMetricsForDpi(SM_CXVSCROLL, 192).value(), 2 * scrollBar, 1);
  EXPECT_TRUE(desktop.setCurrentProcessExplicitAppUserModelID(u"Vrel.Fernlink.SystemTest"));
}

}  // namespace
}  // namespace vrel::win
