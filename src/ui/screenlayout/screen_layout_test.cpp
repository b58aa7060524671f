// The screen layout editor as a person uses it: the stand-in's mouse drags and double clicks
// the view, and the node receives one "set_config" per release, lost capture or double click.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ui/events/event_values.h"
#include "ui/events/ui_state.h"
#include "ui/layout/work_area.h"
#include "ui/screenlayout/screen_layout.h"
#include "ui/screenlayout/screen_layout_testing.h"
#include "ui/screenlayout/screen_painting.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

using testing::kLocal;
using testing::kPosteB;

std::string snapshot(std::string_view peers, std::string_view config) {
  return testing::snapshot(kLocal, peers, config);
}

json::Value parsed(std::string_view text) { return json::parse(text, json::Mode{}).value(); }

class ScreenLayoutTest : public UiProgramTest {
 protected:
  win::HWND view() { return desktop_->driver().control(main_, idScreenLayout).value(); }
  ScreenRects resting(const ScreenArrangement& arrangement, win::UINT dpi = 96) {
    const win::RECT client = desktop_->getClientRect(view()).value();
    return restingScreenRects(arrangement, client.right, client.bottom, dpi);
  }
  // The "set_config" commands the node got, once it has ended.
  std::vector<json::Value> setConfigs() {
    std::vector<json::Value> found;
    for (const std::string& line : commands()) {
      json::Value command = parsed(line);
      if (textOf(command, "command") == "set_config") found.push_back(std::move(command));
    }
    return found;
  }
  // After the interface ends: the one "set_config" it sent.
  json::Value onlySetConfig() {
    quit(main_);
    std::vector<json::Value> sent = setConfigs();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? json::Value() : std::move(sent.back());
  }
  int loggedTimes(std::string_view text) {
    const std::string log = ui_->app()->log.text();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  int edgeIndex() { return controlState(idEdge).selected; }
  void drag(win::POINT from, win::POINT to, bool ctrl) {
    if (ctrl) {
      ASSERT_TRUE(desktop_->driver().keyVk(win::VK_CONTROL, true));
    }
    ASSERT_TRUE(desktop_->driver().drag(view(), from, to));
    if (ctrl) {
      ASSERT_TRUE(desktop_->driver().keyVk(win::VK_CONTROL, false));
    }
  }
};

win::POINT centerOf(const win::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void expectArrangement(const json::Value& command, std::string_view edge, double offset, double local, double remote) {
  EXPECT_EQ(flagOf(command, "allow_remote_control"), true);
  EXPECT_EQ(textOf(command, "edge"), edge);
  EXPECT_DOUBLE_EQ(numberOf(command, "screen_offset").value_or(NAN), offset);
  EXPECT_DOUBLE_EQ(numberOf(command, "screen_local_scale").value_or(NAN), local);
  EXPECT_DOUBLE_EQ(numberOf(command, "screen_remote_scale").value_or(NAN), remote);
}

TEST_F(ScreenLayoutTest, DraggingTheOtherScreenAboveAndOutOfTheViewCommitsOnceOnRelease) {
  startWithEvents({snapshot(kPosteB, R"("edge":"right","screen_offset":0,"allow_remote_control":true)")});
  EXPECT_EQ(edgeIndex(), 0);
  const ScreenRects rects = resting({"right", 0, 1, 1});
  // Above this screen and past the view's top: the cursor's y comes as a negative 16-bit word.
  drag(centerOf(rects.remote), {centerOf(rects.local).x + 3, rects.local.top - 150}, false);
  EXPECT_EQ(edgeIndex(), 2) << "En haut";
  EXPECT_EQ(loggedTimes("[INFO] Disposition enregistrée — tailles virtuelles 1.00× / 1.00×"), 1);
  expectArrangement(onlySetConfig(), "top", 0, 1, 1);
}

TEST_F(ScreenLayoutTest, DraggingLeftPastTheViewsEdgeTurnsTheEdgeLeft) {
  startWithEvents({snapshot(kPosteB, R"("edge":"right")")});
  const ScreenRects rects = resting({"right", 0, 1, 1});
  drag(centerOf(rects.remote), {-120, centerOf(rects.local).y}, false);
  EXPECT_EQ(edgeIndex(), 1) << "À gauche";
  expectArrangement(onlySetConfig(), "left", 0, 1, 1);
}

TEST_F(ScreenLayoutTest, CtrlHeldTurnsOffTheAlignmentAndScaleMagnets) {
  struct Case {
    bool ctrl;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.ctrl ? "Ctrl" : "magnets");
    std::filesystem::remove(dataDir() + "/commands");
    startWithEvents({snapshot(kPosteB, R"("edge":"right")")});
    const ScreenRects rects = resting({"right", 0, 1, 1});
    const win::POINT remote = centerOf(rects.remote);
    // The keys go to the foreground window's thread.
    ASSERT_TRUE(desktop_->driver().setForeground(main_));
    // Seven pixels down from centres aligned, then this screen pulled in along its diagonal to
    // a little more than half its size.
    drag(remote, {remote.x, remote.y + 7}, c.ctrl);
    const int32_t b = rects.local.right - rects.local.left;
    const win::POINT handle{rects.local.right - 4, rects.local.bottom - 4};
    drag(handle, {handle.x - b / 4 + 4, handle.y - b * 100 / 160 / 4 + 2}, c.ctrl);
    quit(main_);
    const std::vector<json::Value> sent = setConfigs();
    ASSERT_EQ(sent.size(), 2u);
    const double height = rects.local.bottom - rects.local.top;
    const double offset = numberOf(sent[0], "screen_offset").value_or(NAN);
    const double scale = numberOf(sent[1], "screen_local_scale").value_or(NAN);
    if (c.ctrl) {
      EXPECT_NEAR(offset, 7 / height, 1.5 / height);
      EXPECT_GT(scale, 0.505);
      EXPECT_LT(scale, 0.54);
    } else {
      expectArrangement(sent[0], "right", 0, 1, 1);
      expectArrangement(sent[1], "right", 0, 0.5, 1);
    }
  }
}

TEST_F(ScreenLayoutTest, PullingTheOtherScreensHandleResizesItAroundTheFrozenUnit) {
  startWithEvents({snapshot(kPosteB, R"("edge":"right","screen_local_scale":2)")});
  const ScreenRects rects = resting({"right", 0, 2, 1});
  const win::POINT handle{rects.remote.right - 2, rects.remote.bottom - 2};
  // Back along the diagonal by a quarter: 1 × (1 − 0.5) = the other screen's half.
  const int32_t b = rects.remote.right - rects.remote.left;
  drag(handle, {handle.x - b / 4, handle.y - b * 100 / 160 / 4}, false);
  EXPECT_EQ(loggedTimes("tailles virtuelles 2.00× / 0.50×"), 1);
  expectArrangement(onlySetConfig(), "right", 0, 2, 0.5);
}

TEST_F(ScreenLayoutTest, ADoubleClickWithoutAComputerCommitsEqualSizesAndKeepsTheEdge) {
  startWithEvents(
      {snapshot("", R"("edge":"bottom","screen_offset":0.5,"screen_local_scale":2,"screen_remote_scale":0.5)")});
  EXPECT_EQ(edgeIndex(), 3);
  const win::RECT client = desktop_->getClientRect(view()).value();
  ASSERT_TRUE(desktop_->driver().doubleClickAt(view(), centerOf(client)));
  EXPECT_EQ(edgeIndex(), 3);
  EXPECT_EQ(loggedTimes("[INFO] Disposition enregistrée — tailles virtuelles 1.00× / 1.00×"), 1);
  // Only the double click commits: a press without a computer starts nothing.
  expectArrangement(onlySetConfig(), "bottom", 0, 1, 1);
}

TEST_F(ScreenLayoutTest, SnapshotsWaitWhileADragRunsAndALostCaptureCommitsWhatItReached) {
  App& app = startOnThisThread();
  EXPECT_EQ(app.edge, "right") << "the starting values";
  EXPECT_EQ(app.screenOffset, 0);
  EXPECT_EQ(app.screenLocalScale, 1);
  EXPECT_EQ(app.screenRemoteScale, 1);
  applySnapshot(app, parsed(snapshot(kPosteB, R"("edge":"right")")));
  const win::HWND v = app.control(idScreenLayout);
  const ScreenRects rects = screenLayoutRects(app, v);
  const win::POINT at = centerOf(rects.remote);
  desktop_->sendMessage(v, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::pointLParam(at.x, at.y));
  ASSERT_TRUE(app.layoutEditorDragging);
  EXPECT_EQ(desktop_->getCapture(), v);
  desktop_->sendMessage(v, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::pointLParam(at.x, at.y + 20));
  const double reached = app.screenOffset;
  EXPECT_GT(reached, 0);

  const std::string config = R"("edge":"left","screen_offset":-0.5,"screen_local_scale":5,"screen_remote_scale":0.25)";
  applySnapshot(app, parsed(snapshot(kPosteB, config)));
  EXPECT_EQ(app.edge, "right") << "the editor's values stay while it drags";
  EXPECT_EQ(app.screenOffset, reached);
  EXPECT_EQ(app.screenLocalScale, 1);

  (void)desktop_->releaseCapture();
  EXPECT_FALSE(app.layoutEditorDragging);
  EXPECT_EQ(loggedTimes("Disposition enregistrée"), 1);
  desktop_->sendMessage(v, win::WM_LBUTTONUP, 0, win::pointLParam(at.x, at.y + 20));
  EXPECT_EQ(loggedTimes("Disposition enregistrée"), 1) << "a release after the interaction ended commits nothing";

  applySnapshot(app, parsed(snapshot(kPosteB, config)));
  EXPECT_EQ(app.edge, "left");
  EXPECT_EQ(app.screenOffset, -0.5);
  EXPECT_EQ(app.screenRemoteScale, 0.25);
  EXPECT_EQ(app.screenLocalScale, 1) << "5 is out of range";
  quitOnThisThread();
  const std::vector<json::Value> sent = setConfigs();
  ASSERT_EQ(sent.size(), 1u);
  expectArrangement(sent[0], "right", reached, 1, 1);
}

TEST_F(ScreenLayoutTest, TheSelectionTextsRepaintTheView) {
  App& app = startOnThisThread();
  const win::HWND v = app.control(idScreenLayout);
  for (const char* selected : {"", "b2"}) {
    SCOPED_TRACE(selected);
    app.peers = {*parsePeer(parsed(kPosteB))};
    app.selectedPeerID = selected;
    ASSERT_TRUE(desktop_->validateRect(v, nullptr));
    ASSERT_FALSE(desktop_->getUpdateRect(v).has_value());
    updateSelectionUI(app);
    EXPECT_TRUE(desktop_->getUpdateRect(v).has_value());
  }
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
