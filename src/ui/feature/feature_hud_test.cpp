#include "ui/feature/feature_hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ui/events/engine_events.h"
#include "ui/feature/feature_paint.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/style/brand.h"
#include "win/constants.h"
#include "win/gdi/graphics.h"
#include "win/shell.h"

namespace vrel::ui {
namespace {

constexpr char kConfirmation[] =
    R"({"event":"clipboard_transfer","id":"c1","direction":"send","status":"confirmation_required",)"
    R"("bytes_done":1000000,"bytes_total":2000000,"items":1,"message":"Vers Poste B"})";
constexpr char kRunning[] =
    R"({"event":"clipboard_transfer","id":"files:7","direction":"receive","status":"transferring",)"
    R"("bytes_done":250000,"bytes_total":1000000,"items":3,"bytes_per_second":2500000,"seconds_remaining":65})";

json::Value parsed(std::string_view text) { return json::parse(text, json::Mode{}).value(); }

class FeatureHUDTest : public UiProgramTest {
 protected:
  // The interface on its own thread, the node writing `events`, on one monitor at `dpi`.
  void startAt(win::UINT dpi, const std::vector<std::string>& events) {
    std::string text;
    for (const std::string& e : events) text += "out " + e + "\n";
    script(text + "out {\"event\":\"log\",\"level\":\"info\",\"message\":\"fin du script\"}\nrecord\n");
    std::filesystem::remove(dataDir() + "/commands");
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 1920, 1080}};
    screens.workAreas = {{0, 0, 1920, 1040}};
    screens.dpis = {dpi};
    useDesktop(screens);
    startUi({});
    ASSERT_TRUE(logged("fin du script"));
    idle();  // and the panels' paints
  }
  // The panel's window, visible or not.
  win::HWND panel(bool typing = false) {
    win::HWND found{};
    (void)desktop_->enumWindows([&](win::HWND h) {
      if (desktop_->getClassName(h).value_or(u"") != kFeatureWindowClass) return true;
      const int64_t exStyle = desktop_->getWindowLongPtr(h, win::GWL_EXSTYLE).value_or(0);
      if (((exStyle & win::WS_EX_TRANSPARENT) != 0) != typing) return true;
      found = h;
      return false;
    });
    return found;
  }
  void idle() { ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId)); }
  // The panel's client area as the screen shows it.
  clipboardformats::Image snap(win::HWND hwnd) {
    const clipboardformats::Image window = win::Graphics::of(*desktop_).snapshotWindow(hwnd).value();
    const win::RECT outer = desktop_->getWindowRect(hwnd).value();
    const win::POINT client = desktop_->clientToScreen(hwnd, {0, 0}).value();
    const win::RECT size = desktop_->getClientRect(hwnd).value();
    clipboardformats::Image out = window;
    out.width = size.right;
    out.height = size.bottom;
    out.rgba.clear();
    for (int y = 0; y < size.bottom; ++y) {
      const uint8_t* row = window.pixel(client.x - outer.left, client.y - outer.top + y);
      out.rgba.insert(out.rgba.end(), row, row + 4 * size.right);
    }
    return out;
  }
  static win::COLORREF at(const clipboardformats::Image& image, int x, int y) {
    const uint8_t* p = image.pixel(x, y);
    return win::RGB(p[0], p[1], p[2]);
  }
  // Whether a pixel of the box has about that colour.
  static bool shows(const clipboardformats::Image& image, win::RECT box, win::COLORREF colour) {
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const win::COLORREF c = at(image, x, y);
        if (std::abs(win::GetRValue(c) - win::GetRValue(colour)) <= 12 &&
            std::abs(win::GetGValue(c) - win::GetGValue(colour)) <= 12 &&
            std::abs(win::GetBValue(c) - win::GetBValue(colour)) <= 12) {
          return true;
        }
      }
    }
    return false;
  }
  int sentCount(std::string_view line) {
    const std::vector<std::string> sent = commands();
    return static_cast<int>(std::ranges::count(sent, std::string(line)));
  }
  // The state record, for tests run on the interface's thread (startOnThisThread).
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  void after(Duration d) {
    clock_.advance(d);
    pump();
  }
  bool shown(win::HWND hwnd) { return desktop_->isWindowVisible(hwnd); }
};

TEST_F(FeatureHUDTest, AConfirmationIsPaintedWithTheSamePixelsAtBothDpisAndAClickConfirmsIt) {
  clipboardformats::Image first;
  for (win::UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    startAt(dpi, {kConfirmation});
    const win::HWND hwnd = panel();
    ASSERT_NE(hwnd, win::kNoWindow);
    EXPECT_TRUE(shown(hwnd));
    const win::WindowState state = desktop_->driver().windowState(hwnd);
    EXPECT_FALSE(state.foreground) << "shown without taking the focus";
    EXPECT_EQ(desktop_->getWindowRect(hwnd).value(), (win::RECT{1920 - 438, 1040 - 174, 1920 - 18, 1040 - 18}));

    const clipboardformats::Image image = snap(hwnd);
    EXPECT_FALSE(shows(image, {0, 0, image.width, image.height}, win::RGB(0, 0, 0))) << "no unpainted area";
    EXPECT_TRUE(shows(image, {18, 13, 402, 36}, brandGreenColor)) << "the title in the accent";
    EXPECT_TRUE(shows(image, {18, 40, 402, 61}, brandMutedColor)) << "the detail line";
    EXPECT_EQ(at(image, 18 + 191, 78), brandGreenColor) << "half the bar";
    EXPECT_EQ(at(image, 18 + 192, 78), brandFieldColor);
    EXPECT_TRUE(shows(image, {18, 92, 400, 112}, brandTextColor)) << "the size line";
    EXPECT_TRUE(shows(image, {18, 119, 198, 148}, brandMutedColor)) << "the message in the footer";
    for (const win::RECT button : {kConfirmButton, kCancelButton}) {
      EXPECT_EQ(at(image, button.left, button.top + 10), brandFieldColor) << "framed";
      EXPECT_TRUE(shows(image, {button.left + 2, button.top + 2, button.right - 2, button.bottom - 2}, brandTextColor));
    }
    EXPECT_FALSE(shows(image, {18, 144, 402, 154}, brandTextColor)) << "nothing below the buttons";
    if (dpi == 96) {
      first = image;
    } else {
      EXPECT_EQ(image.rgba, first.rgba) << "the panel keeps its pixels at 144 DPI";
    }

    ASSERT_TRUE(desktop_->driver().clickAt(hwnd, {250, 130}));
    idle();
    quit(main_);
    EXPECT_EQ(sentCount(R"({"command":"clipboard_confirm","transfer_id":"c1"})"), 1);
    EXPECT_EQ(sentCount(R"({"command":"clipboard_cancel","transfer_id":"c1"})"), 0);
    EXPECT_FALSE(desktop_->isWindow(hwnd)) << "closed at shutdown";
  }
}

TEST_F(FeatureHUDTest, ACancelIsSentOnceAndItsButtonMakesWayForTheCancellingLine) {
  startAt(96, {kRunning});
  const win::HWND hwnd = panel();
  ASSERT_NE(hwnd, win::kNoWindow);
  const clipboardformats::Image before = snap(hwnd);
  EXPECT_EQ(at(before, kCancelButton.left, kCancelButton.top + 10), brandFieldColor);
  EXPECT_NE(at(before, kConfirmButton.left, kConfirmButton.top + 10), brandFieldColor) << "nothing to confirm";
  EXPECT_EQ(at(before, 18 + 95, 78), brandGreenColor) << "a quarter of the bar";
  EXPECT_EQ(at(before, 18 + 96, 78), brandFieldColor);

  ASSERT_TRUE(desktop_->driver().clickAt(hwnd, {356, 128}));
  idle();
  clock_.advance(std::chrono::milliseconds(100));
  idle();
  const clipboardformats::Image after = snap(hwnd);
  EXPECT_EQ(at(after, kCancelButton.left, kCancelButton.top + 10), brandBackgroundColor) << "the button is gone";
  EXPECT_NE(after.rgba, before.rgba);
  ASSERT_TRUE(desktop_->driver().clickAt(hwnd, {356, 128}));
  ASSERT_TRUE(desktop_->driver().clickAt(hwnd, {250, 128}));
  idle();
  quit(main_);
  EXPECT_EQ(sentCount(R"({"command":"clipboard_cancel","transfer_id":"files:7"})"), 1);
  EXPECT_EQ(sentCount(R"({"command":"clipboard_confirm","transfer_id":"files:7"})"), 0);
}

TEST(FeatureText, TitlesDetailsBarsAndSizeLines) {
  ClipboardTransferViews views;
  ASSERT_TRUE(views.update(parsed(kRunning)));
  ClipboardTransferView files = views.values.at("files:7");
  EXPECT_EQ(transferTitle(files), "Glisser-copier de fichiers en cours");
  EXPECT_EQ(transferDetail(files, 2), "Réception · 3 élément(s) · 2.5 Mo/s · 1m 05s · +1 transfert(s)");
  EXPECT_EQ(transferDetail(files, 1), "Réception · 3 élément(s) · 2.5 Mo/s · 1m 05s");
  EXPECT_EQ(transferBarWidth(files), 96);
  EXPECT_EQ(transferSizeLine(files), "250.0 ko / 1.0 Mo");
  files.cancelRequested = true;
  EXPECT_EQ(transferSizeLine(files), kCancellingText);
  files.status = "failed";
  EXPECT_EQ(transferDetail(files, 0), "Réception · 3 élément(s)") << "no speed once ended";
  EXPECT_EQ(transferSizeLine(files), "250.0 ko / 1.0 Mo");

  struct Title {
    const char* id;
    const char* status;
    const char* title;
  };
  const Title titles[] = {
      {"t", "preparing", "Transfert du presse-papiers en cours"},
      {"t", "failed", "Transfert du presse-papiers interrompu"},
      {"t", "cancelled", "Transfert du presse-papiers annulé"},
      {"t", "completed", "Presse-papiers prêt à coller"},
      {"t", "confirmation_required", "Autoriser l’envoi du presse-papiers ?"},
      {"drag:1", "confirmation_required", "Glisser-copier de fichiers en cours"},
      {"drag:1", "failed", "Transfert de fichiers interrompu"},
      {"files:1", "cancelled", "Transfert de fichiers annulé"},
      {"files:1", "completed", "Fichiers disponibles dans les réceptions Vrel"},
  };
  for (const Title& t : titles) {
    SCOPED_TRACE(std::string(t.id) + " " + t.status);
    EXPECT_EQ(transferTitle({.id = t.id, .status = t.status}), t.title);
  }
  EXPECT_EQ(transferBarWidth({.status = "completed"}), 384) << "a completed transfer of no total";
  EXPECT_EQ(transferBarWidth({.status = "transferring", .done = 5}), 0);
  EXPECT_EQ(transferBarWidth({.status = "transferring", .done = 2, .total = 3}), 256);
  EXPECT_EQ(transferSizeLine({.status = "transferring"}), kPreparingText);
  EXPECT_EQ(transferDetail({.status = "transferring", .speed = 1}, 1), "Envoi · 0.0 Mo/s") << "no time left below 1 s";
}

TEST_F(FeatureHUDTest, AnEndedTransferHidesAfterThreeSecondsWhichOnlyAnotherEndedTransferRestarts) {
  App& app = startOnThisThread();
  auto event = [](std::string_view id, std::string_view status) {
    return parsed(R"({"event":"clipboard_transfer","id":")" + std::string(id) + R"(","status":")" +
                  std::string(status) + R"("})");
  };
  showClipboardTransfer(app, event("t1", "completed"));
  ASSERT_TRUE(app.transferHUD);
  const win::HWND hwnd = app.transferHUD->hwnd;
  EXPECT_TRUE(shown(hwnd));
  EXPECT_TRUE(app.transferHUD->timerRunning);
  after(std::chrono::milliseconds(2000));
  showClipboardTransfer(app, event("t1", "transferring"));  // ended: ignored
  after(std::chrono::milliseconds(500));
  EXPECT_TRUE(shown(hwnd));
  showClipboardTransfer(app, event("t2", "failed"));
  after(std::chrono::milliseconds(100));
  after(std::chrono::milliseconds(2800));
  EXPECT_TRUE(shown(hwnd)) << "another ended transfer restarts the 3 s";
  after(std::chrono::milliseconds(200));
  EXPECT_FALSE(shown(hwnd));
  EXPECT_FALSE(app.transferHUD->timerRunning);

  // A new transfer shows the hidden panel again, and a running one never hides.
  showClipboardTransfer(app, event("t3", "transferring"));
  EXPECT_TRUE(shown(hwnd));
  after(std::chrono::seconds(10));
  EXPECT_TRUE(shown(hwnd));

  handleEngineLine(app, R"({"event":"node_stopped"})");
  EXPECT_FALSE(app.transferHUD);
  EXPECT_FALSE(desktop_->isWindow(hwnd));
  EXPECT_TRUE(app.featureHUDs.empty());
  quitOnThisThread();
}

TEST_F(FeatureHUDTest, TheTypingGuardFollowsThePointerLetsClicksThroughAndHides) {
  App& app = startOnThisThread();
  ASSERT_TRUE(desktop_->setCursorPos(400, 300));
  showTypingGuard(app, parsed(R"({"event":"typing_guard"})"));
  ASSERT_TRUE(app.typingHUD);
  const win::HWND hwnd = app.typingHUD->hwnd;
  EXPECT_TRUE(shown(hwnd)) << "no \"active\" counts as active";
  EXPECT_EQ(app.typingHUD->message, kTypingDefaultMessage);
  EXPECT_EQ(desktop_->getWindowRect(hwnd).value(), (win::RECT{418, 324, 838, 402}));
  EXPECT_EQ(desktop_->sendMessage(hwnd, win::WM_NCHITTEST, 0, 0), win::HTTRANSPARENT);
  EXPECT_EQ(desktop_->sendMessage(hwnd, win::WM_MOUSEACTIVATE, 0, 0), win::MA_NOACTIVATE);

  ASSERT_TRUE(desktop_->setCursorPos(1900, 1070));
  after(std::chrono::milliseconds(100));
  EXPECT_EQ(desktop_->getWindowRect(hwnd).value(), (win::RECT{1920 - 428, 1080 - 86, 1920 - 8, 1080 - 8}))
      << "follows the pointer, kept on the work area";
  showTypingGuard(app, parsed(R"({"event":"typing_guard","active":true,"message":"Frappe sur Poste B"})"));
  EXPECT_EQ(app.typingHUD->message, "Frappe sur Poste B");
  after(std::chrono::milliseconds(1900));
  EXPECT_TRUE(shown(hwnd)) << "the second event restarted the 2 s";
  after(std::chrono::milliseconds(100));
  EXPECT_FALSE(shown(hwnd));

  showTypingGuard(app, parsed(R"({"event":"typing_guard","active":"no"})"));
  EXPECT_TRUE(shown(hwnd)) << "only a boolean false ends it";
  showTypingGuard(app, parsed(R"({"event":"typing_guard","active":false})"));
  EXPECT_FALSE(shown(hwnd));
  quitOnThisThread();
  EXPECT_FALSE(desktop_->isWindow(hwnd));
  EXPECT_EQ(app.featureFont, win::HGDIOBJ{});
}

TEST_F(FeatureHUDTest, TheQuietDesktopHidesBothPanelsAndItsEndBringsARunningTransferBack) {
  App& app = startOnThisThread();
  showClipboardTransfer(app, parsed(kRunning));
  showTypingGuard(app, parsed(R"({"event":"typing_guard"})"));
  const win::HWND transfer = app.transferHUD->hwnd, typing = app.typingHUD->hwnd;
  ASSERT_TRUE(shown(transfer));
  ASSERT_TRUE(shown(typing));

  desktop_->driver().setNotificationState(win::QUNS_PRESENTATION_MODE);
  after(std::chrono::milliseconds(100));
  EXPECT_FALSE(shown(transfer));
  EXPECT_FALSE(shown(typing));
  showClipboardTransfer(app, parsed(R"({"event":"clipboard_transfer","id":"files:7","status":"transferring"})"));
  showTypingGuard(app, parsed(R"({"event":"typing_guard"})"));
  EXPECT_FALSE(shown(transfer));
  EXPECT_FALSE(shown(typing));

  desktop_->driver().setNotificationState(win::QUNS_ACCEPTS_NOTIFICATIONS);
  refreshDesktopPresentation(app);
  EXPECT_TRUE(shown(transfer)) << "the running transfer comes back";
  EXPECT_TRUE(app.transferHUD->timerRunning);
  EXPECT_FALSE(shown(typing));
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
