// DoDragDrop of the simulated desktop: where the held button comes up is the drop, whoever
// lets it go; Escape or the drop source cancels; the thread's messages are handled meanwhile;
// drop targets are called on their window's thread; the person's drags from the file explorer.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/desktop_test_support.h"
#include "win/errors.h"
#include "win/ole_test_objects.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

const std::vector<std::u16string> kFiles = {u"C:\\Vrel\\Drag Transfers\\copy-1\\report.txt"};

std::vector<PostedMessage> dropsOnWindow(Desktop& desktop, HWND hwnd) {
  std::vector<PostedMessage> drops;
  for (const auto& m : desktop.driver().postedMessages()) {
    if (m.hwnd == hwnd && m.message == WM_DROPFILES) drops.push_back(m);
  }
  return drops;
}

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
    return std::async(std::launch::async, [this] { return doDragDropFiles(*desktop, kFiles, DROPEFFECT_COPY); });
  }
  std::vector<PostedMessage> dropsOn(HWND hwnd) { return dropsOnWindow(*desktop, hwnd); }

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

  EXPECT_FALSE(doDragDropFiles(*desktop, {}, DROPEFFECT_COPY));
  EXPECT_FALSE(doDragDropFiles(*desktop, kFiles, DROPEFFECT_NONE));
  desktop->failCall("DoDragDrop", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(doDragDropFiles(*desktop, kFiles, DROPEFFECT_COPY));
}

using test_support::CancellableSource;
using test_support::eventually;
using test_support::PathsData;
using test_support::PumpThread;
using test_support::RecordingTarget;

// The program's own messages: start its drag, and what it does on a node event that ends it.
constexpr UINT kStartDrag = WM_APP + 1;
constexpr UINT kCancelDrag = WM_APP + 2;

// A program whose main thread has a hidden main window, and a window with a drop target (and a
// child without one) at 400,100 to 800,500; its drags start on that thread on kStartDrag, as a
// program starts one from a message, and run its data object and drop source.
class ProgramDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<PumpThread>(*desktop, [this](Desktop& d) {
      ASSERT_EQ(d.oleInitialize(), S_OK);
      WNDCLASSEXW wc;
      wc.cbSize = kWndClassExWSize;
      wc.lpszClassName = u"Program";
      wc.lpfnWndProc = [this, &d](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kStartDrag) {
          DWORD effect = DROPEFFECT_NONE;
          const HRESULT hr = d.doDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
          ended.set_value({hr, effect});
          return 0;
        }
        if (m == kCancelDrag) {
          ++cancels;
          source.cancelled = true;
          return 0;
        }
        return d.defWindowProc(h, m, w, l);
      };
      ASSERT_TRUE(d.registerClassEx(wc));
      main = d.createWindowEx(0, u"Program", u"", WS_POPUP, 0, 0, 100, 100, kNoWindow, HINSTANCE{}).value();
      targetWindow =
          d.createWindowEx(0, u"Program", u"", WS_VISIBLE, 400, 100, 400, 400, kNoWindow, HINSTANCE{}).value();
      child = d.createWindowEx(0, u"Program", u"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, targetWindow, HINSTANCE{}, 7)
                  .value();
      ASSERT_EQ(d.registerDragDrop(targetWindow, &target), S_OK);
    });
  }
  void TearDown() override {
    EXPECT_EQ(desktop->revokeDragDrop(targetWindow), S_OK);
    program.reset();
    // Nothing the drags took is left: the objects' counts are back where they started.
    EXPECT_EQ(target.refs, 1u);
    EXPECT_EQ(data.refs, 1u);
    EXPECT_EQ(source.refs, 1u);
    EXPECT_EQ(desktop->driver().globalMemory().programBlocks(), 0u);
  }

  // Presses the button at `from` and starts the program's drag there.
  std::future<std::pair<HRESULT, DWORD>> startDrag(POINT from) {
    EXPECT_TRUE(person.moveTo(from.x, from.y));
    EXPECT_TRUE(person.button(MouseButton::kLeft, true));
    ended = {};
    auto result = ended.get_future();
    const size_t before = person.drags().size();
    EXPECT_TRUE(desktop->postMessage(main, kStartDrag, 0, 0));
    EXPECT_TRUE(eventually([&] { return person.drags().size() > before; }));
    return result;
  }
  // Moves there and waits until the target has had `calls` calls.
  void moveOver(POINT to, size_t calls) {
    ASSERT_TRUE(person.moveTo(to.x, to.y));
    ASSERT_TRUE(eventually([&] { return target.seen().size() >= calls; })) << target.seen().size();
  }

  std::shared_ptr<Desktop> desktop = Desktop::create();
  Driver& person = desktop->driver();
  const std::vector<std::u16string> paths{u"C:\\Users\\p\\Rapport annuel.txt", u"C:\\Users\\p\\photo.png"};
  RecordingTarget target{*desktop};
  PathsData data{*desktop, paths};
  CancellableSource source;
  std::promise<std::pair<HRESULT, DWORD>> ended;
  std::atomic<int> cancels = 0;
  HWND main{}, targetWindow{}, child{};
  std::unique_ptr<PumpThread> program;
};

TEST_F(ProgramDrag, TheTargetUnderTheCursorIsEnteredFollowedAndDroppedOn) {
  auto drag = startDrag(POINT{100, 700});
  moveOver(POINT{450, 150}, 1);  // over the child: its parent's target takes the drag
  moveOver(POINT{600, 300}, 2);
  ASSERT_TRUE(person.button(MouseButton::kLeft, false));
  const auto [result, effect] = drag.get();
  EXPECT_EQ(result, DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_COPY);

  const auto calls = target.seen();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().method, "DragEnter");
  EXPECT_EQ(calls.front().pt, (POINTL{450, 150}));
  EXPECT_EQ(calls.front().keys, MK_LBUTTON);
  EXPECT_EQ(calls.front().effect, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_EQ(calls.back().method, "Drop");
  EXPECT_EQ(calls.back().pt, (POINTL{600, 300}));
  EXPECT_EQ(calls.back().keys & MK_LBUTTON, 0u);
  for (size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].method, "DragOver");
  for (const auto& call : calls) EXPECT_EQ(call.thread, program->id());
  EXPECT_EQ(target.filesRead(), paths);
  EXPECT_GE(source.feedback, 2);

  const DragRecord record = person.drags().back();
  EXPECT_TRUE(record.ended);
  EXPECT_FALSE(record.person);
  EXPECT_EQ(record.thread, program->id());
  EXPECT_EQ(record.result, DRAGDROP_S_DROP);
  EXPECT_EQ(record.dropWindow, targetWindow);
  ASSERT_EQ(record.calls.size(), calls.size());
  EXPECT_EQ(record.calls.back().effect, DROPEFFECT_COPY);
  EXPECT_EQ(record.calls.back().window, targetWindow);
}

TEST_F(ProgramDrag, EscapeOrTheSourceEndsItWithALeave) {
  struct Case {
    const char* name;
    std::function<void()> end;
    HRESULT result;
  };
  const std::vector<Case> cases{
      {"Escape", [&] { ASSERT_TRUE(person.keyVk(VK_ESCAPE, true)); }, DRAGDROP_S_CANCEL},
      // A message for the program, handled inside the drag, marks its source cancelled.
      {"a message to the dragging thread", [&] { ASSERT_TRUE(desktop->postMessage(main, kCancelDrag, 0, 0)); },
       DRAGDROP_S_CANCEL},
      // Any other answer of the source ends the drag with that answer.
      {"a failing source", [&] { source.failure = E_UNEXPECTED; }, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target.clear();
    source.cancelled = false;
    source.failure = S_OK;
    auto drag = startDrag(POINT{100, 700});
    moveOver(POINT{500, 300}, 1);
    c.end();
    const auto [result, effect] = drag.get();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(target.methods().back(), "DragLeave");
    EXPECT_EQ(person.drags().back().dropWindow, kNoWindow);
    ASSERT_TRUE(person.keyVk(VK_ESCAPE, false));
    ASSERT_TRUE(person.button(MouseButton::kLeft, false));
  }
  EXPECT_EQ(cancels, 1);
}

TEST_F(ProgramDrag, ADropOnATargetThatRefusesIsALeave) {
  target.answer = DROPEFFECT_NONE;
  auto drag = startDrag(POINT{100, 700});
  moveOver(POINT{500, 300}, 1);
  ASSERT_TRUE(person.button(MouseButton::kLeft, false));
  const auto [result, effect] = drag.get();
  // As on Windows: the drop happened, nothing took it.
  EXPECT_EQ(result, DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(target.methods(), (std::vector<std::string>{"DragEnter", "DragLeave"}));
}

TEST_F(ProgramDrag, ThePersonsDragFromTheExplorerReachesTheTargetWithItsFiles) {
  const auto record = person.dragFiles(paths, POINT{100, 700}, POINT{600, 300}, 2);
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_TRUE(record->person);
  EXPECT_EQ(record->result, DRAGDROP_S_DROP);
  EXPECT_EQ(record->effect, DROPEFFECT_COPY);
  EXPECT_EQ(record->dropWindow, targetWindow);
  const auto calls = target.seen();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().method, "DragEnter");
  EXPECT_EQ(calls.front().effect, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  EXPECT_EQ(calls.back().method, "Drop");
  for (const auto& call : calls) EXPECT_EQ(call.thread, program->id());
  // The explorer's data object gives the files in global memory only.
  EXPECT_EQ(target.filesRead(), paths);
  EXPECT_EQ(target.streamAnswered(), DV_E_FORMATETC);

  // Escape ends the next one over the target.
  target.clear();
  ASSERT_TRUE(person.button(MouseButton::kLeft, true));
  ASSERT_TRUE(person.startFileDrag(paths));
  EXPECT_FALSE(person.startFileDrag(paths));  // one drag at a time
  // The cursor is still where the last drop was: the drag begins over the target.
  ASSERT_TRUE(eventually([&] { return !target.seen().empty(); }));
  moveOver(POINT{650, 350}, 2);
  ASSERT_TRUE(person.keyVk(VK_ESCAPE, true));
  const auto cancelled = person.waitDragEnded();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->result, DRAGDROP_S_CANCEL);
  EXPECT_EQ(target.methods(), (std::vector<std::string>{"DragEnter", "DragOver", "DragLeave"}));
  ASSERT_TRUE(person.keyVk(VK_ESCAPE, false));
  ASSERT_TRUE(person.button(MouseButton::kLeft, false));

  // A window that takes files without a target gets them as WM_DROPFILES.
  ForeignWindow folder;
  folder.className = u"CabinetWClass";
  folder.processId = 4000;
  folder.rect = RECT{900, 100, 1300, 500};
  folder.acceptsFiles = true;
  const HWND explorer = person.createWindow(folder);
  // Straight up to it, never over the target, which the loop may see on the way.
  const auto dropped = person.dragFiles(paths, POINT{1000, 700}, POINT{1000, 200});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->dropWindow, explorer);
  EXPECT_EQ(dropped->effect, DROPEFFECT_COPY);
  EXPECT_TRUE(dropped->calls.empty());
  const auto drops = dropsOnWindow(*desktop, explorer);
  ASSERT_EQ(drops.size(), 1u);
  desktop->dragFinish(HDROP{drops[0].wParam});  // as the explorer does with what it took
}
}  // namespace
}  // namespace vrel::win
