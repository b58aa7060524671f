// DoDragDrop of the simulated desktop: where the held button comes up is the drop, whoever
// lets it go; Escape cancels.
#include <future>

#include <gtest/gtest.h>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

const std::vector<std::u16string> kFiles = {u"C:\\Vrel\\Drag Transfers\\copy-1\\report.txt"};

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = Desktop::create();
    ForeignWindow editor;
    editor.className = u"Editor";
    editor.rect = {400, 0, 1200, 800};
    editor.acceptsFiles = true;
    taking = desktop->driver().createWindow(editor);
    ForeignWindow game;
    game.className = u"Game";
    game.rect = {1200, 0, 1920, 800};
    refusing = desktop->driver().createWindow(game);
    ASSERT_TRUE(desktop->setCursorPos(100, 100));
    ASSERT_TRUE(desktop->driver().button(MouseButton::kLeft, true));
  }
  std::future<Result<DragDropOutcome>> drag() {
    return std::async(std::launch::async, [this] { return dragFiles(*desktop, kFiles, DROPEFFECT_COPY); });
  }
  std::vector<PostedMessage> dropsOn(HWND hwnd) {
    std::vector<PostedMessage> drops;
    for (const auto& m : desktop->driver().postedMessages()) {
      if (m.hwnd == hwnd && m.message == WM_DROPFILES) drops.push_back(m);
    }
    return drops;
  }

  std::shared_ptr<Desktop> desktop;
  HWND taking{}, refusing{};
};

TEST_F(DragDrop, TheReleaseOverAWindowThatTakesFilesDropsThem) {
  auto running = drag();
  ASSERT_TRUE(desktop->driver().moveBy(500, 200));
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_TRUE(desktop->driver().button(MouseButton::kLeft, false));
  const auto outcome = running.get();
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_TRUE(outcome->dropped);
  EXPECT_EQ(outcome->effect, DROPEFFECT_COPY);
  EXPECT_EQ(outcome->target, taking);
  const auto drops = dropsOn(taking);
  ASSERT_EQ(drops.size(), 1u);
  std::vector<char16_t> path(260);
  const auto copied = desktop->dragQueryFile(HDROP{drops[0].wParam}, 0, path);
  ASSERT_TRUE(copied);
  EXPECT_EQ(std::u16string(path.data(), *copied), kFiles[0]);
  EXPECT_EQ(*desktop->dragQueryPoint(HDROP{drops[0].wParam}), (POINT{200, 300}));
}

TEST_F(DragDrop, AnInjectedReleaseEndsItLikeThePersonsOwn) {
  auto running = drag();
  ASSERT_TRUE(desktop->driver().moveBy(1500, 0));
  INPUT up;
  up.type = INPUT_MOUSE;
  up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_TRUE(desktop->sendInput(std::span(&up, 1), kInputSize));
  const auto outcome = running.get();
  ASSERT_TRUE(outcome);
  // The window there takes no files: the drop is refused.
  EXPECT_TRUE(outcome->dropped);
  EXPECT_EQ(outcome->effect, DROPEFFECT_NONE);
  EXPECT_TRUE(dropsOn(refusing).empty());
}

TEST_F(DragDrop, EscapeCancelsAndBadArgumentsFail) {
  auto running = drag();
  ASSERT_TRUE(desktop->driver().keyVk(VK_ESCAPE, true));
  const auto outcome = running.get();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->dropped);
  EXPECT_TRUE(dropsOn(taking).empty());

  EXPECT_FALSE(dragFiles(*desktop, {}, DROPEFFECT_COPY));
  EXPECT_FALSE(dragFiles(*desktop, kFiles, DROPEFFECT_NONE));
  desktop->failCall("DoDragDrop", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(dragFiles(*desktop, kFiles, DROPEFFECT_COPY));
}

}  // namespace
}  // namespace vrel::win
