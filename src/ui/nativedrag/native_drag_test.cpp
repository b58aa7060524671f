// The native drag in the running interface: its strips along the edges the node names, the
// file explorer's drag offered to the node and handed over, the received files dragged from
// a window under the pointer into a program here, and its resets. The node records the
// commands; the test plays the node's events.
#include "ui/nativedrag/native_drag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <regex>

#include "base/utf16.h"
#include "ui/events/event_values.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/nativedrag/ole_values.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/ole_drag.h"

namespace vrel::ui {
namespace {

constexpr char kLeftEdge[] = R"({"event":"drag_edge","enabled":true,"edge":"left","minimum":0,"maximum":1,"peer_id":"mac-1"})";
const std::string kID = "0123456789abcdef0123456789abcdef";

std::string dragEvent(std::string_view name, std::string_view id) {
  return R"({"event":")" + std::string(name) + R"(","drag_id":")" + std::string(id) + R"("})";
}

class NativeDragTest : public UiProgramTest {
 protected:
  // The interface on its own thread on one 1920 × 1080 screen, its node recording commands.
  void start(const std::function<void(win::Desktop&)>& before = {}) {
    script("record\n");
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 1920, 1080}};
    useDesktop(screens);
    if (before) before(*desktop_);
    startUi({});
  }
  // A node event, handled once the interface is idle again.
  void event(const std::string& line) {
    ui_->app()->node->enqueueJSON(0, line);
    idle();
  }
  void idle() { ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId)); }
  std::vector<json::Value> sent() {
    std::vector<json::Value> out;
    for (const std::string& line : commands()) {
      if (auto v = json::parse(line, json::Mode{})) out.push_back(std::move(*v));
    }
    return out;
  }
  std::vector<json::Value> sent(std::string_view name) {
    std::vector<json::Value> out;
    for (json::Value& c : sent()) {
      if (textOf(c, "command") == name) out.push_back(std::move(c));
    }
    return out;
  }
  // Waits (in real time) until the node got `count` commands of that name; the last.
  std::optional<json::Value> awaitCommand(std::string_view name, size_t count = 1) {
    for (int i = 0; i < 10'000; ++i) {
      auto found = sent(name);
      if (found.size() >= count) return found[count - 1];
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }
  std::vector<win::HWND> windows(bool visibleOnly = true) {
    std::vector<win::HWND> found;
    (void)desktop_->enumWindows([&](win::HWND h) {
      if (desktop_->getClassName(h).value_or(u"") == kNativeDragClass && (!visibleOnly || desktop_->isWindowVisible(h))) {
        found.push_back(h);
      }
      return true;
    });
    return found;
  }
  win::RECT rectOf(win::HWND h) { return desktop_->getWindowRect(h).value(); }
  std::string file(const std::string& name) {
    const std::string path = temp_.path() + "/" + name;
    std::ofstream(path) << "contenu";
    return path;
  }
  // The person's drag of `paths` from (300, 500) onto the left strip, the button still held.
  void dragOntoStrip(const std::vector<std::u16string>& paths) {
    ASSERT_TRUE(desktop_->driver().moveTo(300, 500));
    ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, true));
    ASSERT_TRUE(desktop_->driver().startFileDrag(paths));
    ASSERT_TRUE(desktop_->driver().moveTo(100, 500));
    ASSERT_TRUE(desktop_->driver().moveTo(4, 500));
    // The strip has answered the drag's entry, with the button held.
    std::optional<win::DropTargetCall> entered;
    ASSERT_TRUE(eventually([&] {
      const auto drags = desktop_->driver().drags();
      if (!drags.empty() && !drags.back().calls.empty()) entered = drags.back().calls.front();
      return entered.has_value();
    }));
    EXPECT_EQ(entered->method, "DragEnter");
    EXPECT_NE(entered->keys & win::MK_LBUTTON, 0u);
  }
  bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 10'000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(NativeDragTest, StripsFollowTheNodesEdgesAndAreAlmostInvisible) {
  start();
  event(kLeftEdge);
  auto strips = windows();
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(rectOf(strips[0]), (win::RECT{0, 24, 8, 1056}));
  const win::WindowState state = desktop_->driver().windowState(strips[0]);
  EXPECT_EQ(state.alpha, 1);
  EXPECT_EQ(state.exStyle & kNativeDragExStyle, kNativeDragExStyle);
  EXPECT_EQ(desktop_->getWindowText(strips[0]), kNativeDragTitle);

  event(R"({"event":"drag_edge","enabled":true,"regions":[{"edge":"right","minimum":0,"maximum":0.5},)"
        R"({"edge":"top","minimum":0,"maximum":0.01},{"edge":"bottom","minimum":0.5,"maximum":1}]})");
  strips = windows(false);
  ASSERT_EQ(strips.size(), 2u);  // the top span lies within the corner
  std::vector<win::RECT> rects{rectOf(strips[0]), rectOf(strips[1])};
  std::ranges::sort(rects, {}, &win::RECT::left);
  EXPECT_EQ(rects[0], (win::RECT{960, 1072, 1896, 1080}));
  EXPECT_EQ(rects[1], (win::RECT{1912, 24, 1920, 540}));

  event(R"({"event":"drag_edge","enabled":false,"edge":"left","minimum":0,"maximum":1})");
  EXPECT_TRUE(windows(false).empty());
  event(kLeftEdge);
  ASSERT_EQ(windows().size(), 1u);

  // A new node: no strip until its next "drag_edge", and the dariro says it is ready.
  event(R"({"event":"engine_ready"})");
  EXPECT_TRUE(windows(false).empty());
  EXPECT_TRUE(awaitCommand("drag_dariro_ready"));
  event(kLeftEdge);
  event(R"({"event":"session","state":"active"})");
  ASSERT_EQ(windows().size(), 1u);
  event(R"({"event":"session","state":"idle"})");
  EXPECT_TRUE(windows(false).empty());
  // Last: the channel's own end of the node run follows it and resets the dariro again.
  event(kLeftEdge);
  ASSERT_EQ(windows().size(), 1u);
  event(R"({"event":"node_stopped"})");
  EXPECT_TRUE(windows(false).empty());
}

TEST_F(NativeDragTest, AQuietDesktopHidesTheStrips) {
  start();
  event(kLeftEdge);
  ASSERT_EQ(windows().size(), 1u);
  win::ForeignWindow game;
  game.className = u"Game";
  game.processId = 4200;
  game.rect = {0, 0, 1920, 1080};
  const win::HWND full = desktop_->driver().createWindow(game);
  ASSERT_TRUE(desktop_->driver().setForeground(full));
  idle();
  EXPECT_TRUE(windows().empty());
  event(kLeftEdge);  // none is made while it is quiet
  EXPECT_TRUE(windows().empty());
  ASSERT_TRUE(desktop_->driver().setForeground(main_));
  idle();
  EXPECT_EQ(windows().size(), 1u);
}

TEST_F(NativeDragTest, NoStripWithoutBothForegroundHooks) {
  start([](win::Desktop& d) { d.failCall("SetWinEventHook", win::ERROR_ACCESS_DENIED); });
  event(kLeftEdge);
  EXPECT_TRUE(windows(false).empty());
}

TEST_F(NativeDragTest, WithoutOleTheNodeIsNeverToldTheDariroIsReady) {
  start([](win::Desktop& d) { d.failCall("OleInitialize", win::ERROR_ACCESS_DENIED); });
  EXPECT_TRUE(logged(kMsgOleUnavailable));
  event(R"({"event":"engine_ready"})");
  event(kLeftEdge);
  EXPECT_TRUE(windows(false).empty());
  ASSERT_TRUE(awaitCommand("keyboard_layout"));  // what engine_ready sends besides
  EXPECT_TRUE(sent("drag_dariro_ready").empty());
}

TEST_F(NativeDragTest, AFileDragIsOfferedAndHandedOverWhileTheButtonIsHeld) {
  start();
  event(kLeftEdge);
  const std::string report = file("rapport.txt");
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip({utf16::fromUtf8(report)}));
  const auto offer = awaitCommand("drag_offer");
  ASSERT_TRUE(offer);
  const std::string id = textOf(*offer, "drag_id");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(textOf(*offer, "peer_id"), "mac-1");
  EXPECT_EQ(textOf(*offer, "edge"), "left");
  const json::Value* paths = offer->find("paths");
  ASSERT_TRUE(paths && paths->asArray() && paths->asArray()->size() == 1);
  EXPECT_EQ(*(*paths->asArray())[0].asString(), report);

  event(dragEvent("drag_source_ready", id));
  const auto handoff = awaitCommand("drag_handoff");
  ASSERT_TRUE(handoff);
  EXPECT_EQ(textOf(*handoff, "drag_id"), id);
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  const auto record = desktop_->driver().waitDragEnded();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->result, win::DRAGDROP_S_DROP);
  EXPECT_EQ(record->effect, win::DROPEFFECT_COPY);
  ASSERT_FALSE(record->calls.empty());
  EXPECT_EQ(record->calls.front().method, "DragEnter");
  EXPECT_EQ(record->calls.front().effect, win::DROPEFFECT_COPY);
  EXPECT_EQ(record->calls.back().method, "Drop");
  EXPECT_TRUE(sent("drag_cancel").empty());
  idle();
  ASSERT_EQ(windows().size(), 1u);  // rebuilt after the drop

  // Until the node ends it, the dropped drag is still offered: a second one gets no copy.
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip({utf16::fromUtf8(report)}));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  const auto second = desktop_->driver().waitDragEnded();
  ASSERT_TRUE(second);
  ASSERT_FALSE(second->calls.empty());
  EXPECT_EQ(second->calls.front().effect, win::DROPEFFECT_NONE);
  EXPECT_EQ(second->effect, win::DROPEFFECT_NONE);
  idle();
  EXPECT_EQ(sent("drag_offer").size(), 1u);

  event(dragEvent("drag_cancelled", id));
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip({utf16::fromUtf8(report)}));
  EXPECT_TRUE(awaitCommand("drag_offer", 2));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  ASSERT_TRUE(desktop_->driver().waitDragEnded());
}

TEST_F(NativeDragTest, AnOfferLeftOrReadyTooLateIsCancelled) {
  start();
  event(kLeftEdge);
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip({u"C:\\a.txt"}));
  const auto offer = awaitCommand("drag_offer");
  ASSERT_TRUE(offer);
  const std::string id = textOf(*offer, "drag_id");
  // Back onto the screen before the files are ready: withdrawn.
  ASSERT_TRUE(desktop_->driver().moveTo(400, 500));
  const auto cancel = awaitCommand("drag_cancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(textOf(*cancel, "drag_id"), id);
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  ASSERT_TRUE(desktop_->driver().waitDragEnded());
  // Ready after the release: refused.
  event(dragEvent("drag_source_ready", id));
  const auto refused = awaitCommand("drag_cancel", 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(textOf(*refused, "drag_id"), id);
  EXPECT_TRUE(sent("drag_handoff").empty());
}

TEST_F(NativeDragTest, AnOfferTheChannelRefusesIsNoOffer) {
  start();
  event(kLeftEdge);
  // Together far longer than one command line may be.
  std::vector<std::u16string> huge;
  for (int i = 0; i < 20; ++i) huge.push_back(u"C:\\" + std::u16string(30'000, u'a' + i));
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip(huge));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  const auto record = desktop_->driver().waitDragEnded();
  ASSERT_TRUE(record);
  ASSERT_FALSE(record->calls.empty());
  EXPECT_EQ(record->calls.front().effect, win::DROPEFFECT_NONE);
  EXPECT_TRUE(logged(uinode::kMsgCommandTooLong)) << ui_->app()->log.text();
  // Nothing stays outstanding: the next drag is offered.
  ASSERT_NO_FATAL_FAILURE(dragOntoStrip({u"C:\\a.txt"}));
  EXPECT_TRUE(awaitCommand("drag_offer"));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  ASSERT_TRUE(desktop_->driver().waitDragEnded());
  EXPECT_TRUE(awaitCommand("drag_cancel"));  // the drop without a hand-over
}

class NativeDragTarget : public NativeDragTest {
 protected:
  void SetUp() override {
    NativeDragTest::SetUp();
    start();
    win::ForeignWindow editor;
    editor.className = u"Editor";
    editor.processId = 4300;
    editor.rect = {400, 100, 1200, 800};
    editor.acceptsFiles = true;
    editor_ = desktop_->driver().createWindow(editor);
    report_ = file("rapport.txt");
  }
  std::string prepare(std::string_view paths, std::string_view x = "600", std::string_view y = "400") {
    return R"({"event":"drag_target_prepare","drag_id":")" + kID + R"(","paths":)" + std::string(paths) +
           R"(,"x":)" + std::string(x) + R"(,"y":)" + std::string(y) + "}";
  }
  std::string reportList() { return "[\"" + report_ + "\"]"; }
  // The target window is placed; the person's press on it starts the drag.
  void pressOnTarget() {
    event(prepare(reportList()));
    ASSERT_TRUE(awaitCommand("drag_target_ready"));
    ASSERT_TRUE(desktop_->driver().moveTo(600, 400));
    ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, true));
    ASSERT_TRUE(awaitCommand("drag_target_started"));
  }
  std::vector<std::u16string> droppedOnEditor() {
    for (const auto& m : desktop_->driver().postedMessages()) {
      if (m.hwnd != editor_ || m.message != win::WM_DROPFILES) continue;
      std::vector<char16_t> path(1024);
      const auto copied = desktop_->dragQueryFile(win::HDROP{m.wParam}, 0, path);
      if (copied) return {std::u16string(path.data(), *copied)};
    }
    return {};
  }

  win::HWND editor_{};
  std::string report_;
};

TEST_F(NativeDragTarget, TheReceivedFilesAreDraggedIntoAProgramHere) {
  event(prepare(reportList()));
  const auto ready = awaitCommand("drag_target_ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(textOf(*ready, "drag_id"), kID);
  const auto target = windows();
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(rectOf(target[0]), (win::RECT{584, 384, 616, 416}));
  EXPECT_EQ(desktop_->driver().windowState(target[0]).alpha, 1);
  EXPECT_EQ(numberOf(*ready, "window_id"), static_cast<double>(static_cast<uint64_t>(target[0])));

  ASSERT_TRUE(desktop_->driver().moveTo(600, 400));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, true));
  ASSERT_TRUE(awaitCommand("drag_target_started"));
  ASSERT_TRUE(desktop_->driver().moveTo(700, 500));
  ASSERT_TRUE(desktop_->driver().moveTo(800, 600));
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  const auto ended = awaitCommand("drag_target_ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ(textOf(*ended, "drag_id"), kID);
  const auto record = desktop_->driver().waitDragEnded();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->person);
  EXPECT_EQ(record->result, win::DRAGDROP_S_DROP);
  EXPECT_EQ(record->dropWindow, editor_);
  EXPECT_EQ(droppedOnEditor(), std::vector<std::u16string>{utf16::fromUtf8(report_)});
  idle();
  EXPECT_TRUE(windows(false).empty());
  EXPECT_TRUE(sent("drag_cancel").empty());
  EXPECT_EQ(oleLiveCount(), 0u);  // the drag's data object and drop source were released
}

TEST_F(NativeDragTarget, AnAbortEndsTheRunningDragAsCancelled) {
  ASSERT_NO_FATAL_FAILURE(pressOnTarget());
  ASSERT_TRUE(desktop_->driver().moveTo(700, 500));
  ui_->app()->node->enqueueJSON(0, dragEvent("drag_target_abort", kID));
  const auto ended = awaitCommand("drag_target_ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ(textOf(*ended, "drag_id"), kID);
  const auto record = desktop_->driver().waitDragEnded();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->result, win::DRAGDROP_S_CANCEL);
  ASSERT_TRUE(desktop_->driver().button(win::MouseButton::kLeft, false));
  idle();
  EXPECT_TRUE(droppedOnEditor().empty());
  EXPECT_TRUE(windows(false).empty());
  EXPECT_EQ(sent("drag_target_ended").size(), 1u);
}

TEST_F(NativeDragTarget, APlacedTargetIsCancelledByTheNodeOrAReset) {
  const std::string other = "ffffffffffffffffffffffffffffffff";
  event(dragEvent("drag_target_abort", other));  // names no target: answered at once
  auto ended = awaitCommand("drag_target_ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ(textOf(*ended, "drag_id"), other);

  size_t count = 1;
  for (const std::string& end : {dragEvent("drag_target_abort", kID), dragEvent("drag_cancelled", kID),
                                 std::string(R"({"event":"session","state":"idle"})"),
                                 std::string(R"({"event":"engine_ready"})")}) {
    SCOPED_TRACE(end);
    event(prepare(reportList()));
    ASSERT_EQ(windows().size(), 1u);
    event(end);
    ended = awaitCommand("drag_target_ended", ++count);
    ASSERT_TRUE(ended);
    EXPECT_EQ(textOf(*ended, "drag_id"), kID);
    EXPECT_TRUE(windows(false).empty());
  }
  EXPECT_TRUE(sent("drag_cancel").empty());
}

TEST_F(NativeDragTarget, APrepareThatCannotBePlacedIsCancelled) {
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"a missing file", prepare(R"(["/nulle/part.txt"])")},
      {"no paths", prepare("[]")},
      {"a path that is no text", prepare("[1]")},
      {"x as a text", prepare(reportList(), R"("600")")},
      {"no y", R"({"event":"drag_target_prepare","drag_id":")" + kID + R"(","paths":)" + reportList() + R"(,"x":1})"},
  };
  size_t count = 0;
  for (const auto& [name, line] : refused) {
    SCOPED_TRACE(name);
    event(line);
    const auto cancel = awaitCommand("drag_cancel", ++count);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(textOf(*cancel, "drag_id"), kID);
    EXPECT_TRUE(windows(false).empty());
  }
  // One target at a time.
  event(prepare(reportList()));
  event(prepare(reportList()));
  EXPECT_TRUE(awaitCommand("drag_cancel", ++count));
  EXPECT_EQ(windows().size(), 1u);
  EXPECT_TRUE(sent("drag_target_ready").size() == 1u);
}

TEST_F(NativeDragTarget, FarCoordinatesSaturate) {
  event(prepare(reportList(), "1e300", "-1e300"));
  ASSERT_TRUE(awaitCommand("drag_target_ready"));
  const auto target = windows(false);
  ASSERT_EQ(target.size(), 1u);
  const win::RECT r = rectOf(target[0]);
  EXPECT_EQ(r.left, INT32_MAX - kDragTargetSize);
  EXPECT_EQ(r.top, INT32_MIN);
}

}  // namespace
}  // namespace vrel::ui
