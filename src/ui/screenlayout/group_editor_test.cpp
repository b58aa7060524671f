// The group editor as a person uses it: snapshots bring the group, presses on the layout view
// move or resize a desktop, and every release sends the whole layout as "group_config".
#include "ui/screenlayout/group_editor.h"

#include <gtest/gtest.h>

#include "base/utf16.h"
#include "desktopgrid/grid_json.h"
#include "ui/events/engine_events.h"
#include "ui/events/event_values.h"
#include "ui/screenlayout/screen_layout_testing.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/commands.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"

namespace vrel::ui {
namespace {

using testing::kLocal;
using testing::kPosteB;

constexpr char kTwoScreens[] =
    R"([{"id":"l1","name":"salon","x":0,"y":0},{"id":"b2","name":"Poste B","x":1,"y":0}])";

std::string groupSnapshot(std::string_view layout, std::string_view controller) {
  std::string line = testing::snapshot(kLocal, kPosteB, "");
  line.pop_back();
  return line + R"(,"group":{"layout":)" + std::string(layout) + R"(,"controller":")" + std::string(controller) +
         "\"}}";
}

class GroupEditorTest : public UiProgramTest {
 protected:
  win::HWND view(App& app) { return app.control(idScreenLayout); }
  void mouse(App& app, win::UINT msg, win::POINT p) {
    desktop_->sendMessage(view(app), msg, msg == win::WM_LBUTTONUP ? 0 : win::MK_LBUTTON, win::pointLParam(p.x, p.y));
  }
  // The layouts of the "group_config" commands and the membership commands, once the node ended.
  std::vector<desktopgrid::Layout> groupConfigs(std::vector<std::string>* members = nullptr) {
    std::vector<desktopgrid::Layout> found;
    for (const std::string& line : commands()) {
      const json::Value command = json::parse(line, json::Mode{}).value();
      const std::string name = textOf(command, "command");
      if (name == "layout_add" || name == "layout_remove") {
        if (members != nullptr) members->push_back(name + " " + textOf(command, "peer_id"));
      }
      if (name != "group_config") continue;
      desktopgrid::Layout layout;
      const json::Value* sent = command.find("group_layout");
      EXPECT_TRUE(sent != nullptr && json::decodeValue(*sent, json::Mode{}, layout)) << line;
      found.push_back(std::move(layout));
    }
    return found;
  }
  bool enabled(int id) { return controlState(id).enabled; }
  void command(App& app, int id) { handleCommand(app, id, win::BN_CLICKED); }
};

win::POINT centerOf(const win::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(GroupEditorTest, ASnapshotBringsTheGroupAndAThisComputerAloneShowsTheEditor) {
  App& app = startOnThisThread();
  handleEngineLine(app, groupSnapshot(R"([{"id":"l1","name":"salon","x":0,"y":0}])", ""));
  ASSERT_EQ(app.groupLayout.size(), 1u);
  EXPECT_FALSE(app.groupRemote);
  EXPECT_EQ(groupRects(app, view(app)).size(), 1u) << "this computer alone already shows the group editor";
  // Poste B is selected (the one obvious computer), paired and not in the layout.
  EXPECT_TRUE(enabled(idLayoutAdd));
  EXPECT_FALSE(enabled(idLayoutRemove));
  command(app, idLayoutAdd);

  handleEngineLine(app, groupSnapshot(kTwoScreens, ""));
  EXPECT_FALSE(enabled(idLayoutAdd));
  EXPECT_TRUE(enabled(idLayoutRemove));
  command(app, idLayoutRemove);

  handleEngineLine(app, groupSnapshot("null", ""));
  EXPECT_TRUE(app.groupLayout.empty()) << "a null layout empties it";
  EXPECT_TRUE(enabled(idLayoutRemove)) << "the remove button stays for a paired computer while the layout is empty";
  quitOnThisThread();
  std::vector<std::string> members;
  EXPECT_TRUE(groupConfigs(&members).empty());
  EXPECT_EQ(members, (std::vector<std::string>{"layout_add b2", "layout_remove b2"}));
}

TEST_F(GroupEditorTest, AGroupDrivenFromElsewhereIsReadOnly) {
  App& app = startOnThisThread();
  handleEngineLine(app, groupSnapshot(kTwoScreens, "b2"));
  EXPECT_TRUE(app.groupRemote);
  EXPECT_FALSE(enabled(idLayoutAdd));
  EXPECT_FALSE(enabled(idLayoutRemove));
  const std::vector<win::RECT> rects = groupRects(app, view(app));
  mouse(app, win::WM_LBUTTONDOWN, centerOf(rects[1]));
  EXPECT_EQ(app.groupDrag, 0) << "presses are ignored";
  mouse(app, win::WM_LBUTTONUP, centerOf(rects[1]));
  command(app, idLayoutAdd);
  command(app, idLayoutRemove);
  quitOnThisThread();
  std::vector<std::string> members;
  EXPECT_TRUE(groupConfigs(&members).empty());
  EXPECT_TRUE(members.empty());
}

TEST_F(GroupEditorTest, EveryReleaseSendsTheWholeLayoutAndALostCaptureNothing) {
  App& app = startOnThisThread();
  handleEngineLine(app, groupSnapshot(kTwoScreens, ""));
  const std::vector<win::RECT> rects = groupRects(app, view(app));
  const win::POINT b = centerOf(rects[1]);
  const int unit = rects[1].right - rects[1].left;

  // A press and release in place sends the layout unchanged.
  mouse(app, win::WM_LBUTTONDOWN, b);
  EXPECT_EQ(desktop_->getCapture(), view(app));
  mouse(app, win::WM_LBUTTONUP, b);
  EXPECT_EQ(app.groupDrag, 0);

  // Half a unit right, with a snapshot arriving meanwhile that does not undo the move.
  mouse(app, win::WM_LBUTTONDOWN, b);
  mouse(app, win::WM_MOUSEMOVE, {b.x + unit / 2, b.y});
  EXPECT_EQ(app.groupLayout[1].X, 1.5);
  EXPECT_EQ(groupRects(app, view(app))[0], rects[0]) << "the bounds stay those of the press";
  handleEngineLine(app, groupSnapshot(kTwoScreens, ""));
  EXPECT_EQ(app.groupLayout[1].X, 1.5);
  mouse(app, win::WM_LBUTTONUP, {b.x + unit / 2, b.y});

  // A pull on the corner grows the screen; a lost capture ends it unsent.
  handleEngineLine(app, groupSnapshot(kTwoScreens, ""));
  mouse(app, win::WM_LBUTTONDOWN, {rects[1].right - 2, rects[1].bottom - 2});
  EXPECT_TRUE(app.groupResize);
  mouse(app, win::WM_MOUSEMOVE, {rects[1].right - 2 + unit, rects[1].bottom - 2});
  EXPECT_EQ(app.groupLayout[1].Width, 2);
  (void)desktop_->releaseCapture();
  EXPECT_EQ(app.groupDrag, 0);
  mouse(app, win::WM_LBUTTONUP, {rects[1].right - 2 + unit, rects[1].bottom - 2});
  EXPECT_EQ(app.groupLayout[1].Width, 2) << "the moved screen stays until the next snapshot";
  quitOnThisThread();

  const desktopgrid::Layout start = {{"l1", "salon", 0, 0, 0, 0}, {"b2", "Poste B", 1, 0, 0, 0}};
  desktopgrid::Layout moved = start;
  moved[1].X = 1.5;
  EXPECT_EQ(groupConfigs(), (std::vector<desktopgrid::Layout>{start, moved}));
}

TEST_F(GroupEditorTest, TheOptionsFoldShowsTheProfilesAndTheDirection) {
  App& app = startOnThisThread();
  handleEngineLine(app, groupSnapshot(kTwoScreens, ""));
  EXPECT_FALSE(controlState(idScreenProfiles).visible);
  command(app, idDeviceOptions);
  EXPECT_EQ(utf16::toUtf8(controlState(idDeviceOptions).text), "▾ Options et profils");
  for (int id : {idDirection, idScreenProfiles, idProfileName, idProfileSave, idProfileDelete, idAllowRemote}) {
    EXPECT_TRUE(controlState(id).visible) << id;
  }
  command(app, idDeviceOptions);
  EXPECT_EQ(utf16::toUtf8(controlState(idDeviceOptions).text), "▸ Options et profils");
  EXPECT_FALSE(controlState(idScreenProfiles).visible);
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
