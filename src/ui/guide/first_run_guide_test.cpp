// The first-run guide on the devices page.
#include "ui/guide/first_run_guide.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/layout/main_layout.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

TEST(GuideOptions, ObjectsWithAnIdInOrder) {
  const struct {
    const char* name;
    const char* json;
    std::vector<GuideOption> options;
  } cases[] = {
      {"not a list", R"({"id":"a","label":"A"})", {}},
      {"objects with an id", R"([{"id":"a","label":"A"},{"id":"b","label":"B"}])", {{"a", "A"}, {"b", "B"}}},
      {"others skipped", R"([{"label":"sans id"},{"id":"","label":"vide"},"a",null,{"id":"c"}])", {{"c", ""}}},
      {"values in their text form", R"([{"id":7,"label":true}])", {{"7", "true"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = json::parse(c.json, json::Mode{});
    ASSERT_TRUE(value);
    EXPECT_EQ(guideOptions(&*value), c.options);
  }
  EXPECT_TRUE(guideOptions(nullptr).empty());
}

// The guide at the step that places the other screen, as the node words it.
std::string positionStep(const std::string& peers, const std::string& peerID, const std::string& extra = "") {
  return R"({"event":"first_run","guide":{"stage":"position","title":"2 sur 3 · Où est l’autre écran ?",)"
         R"("message":"Choisis l’ordinateur et la position de son écran.","action":"first_run_start",)"
         R"("button":"Démarrer le partage","peer_id":")" + peerID + R"(","peers":)" + peers +
         R"(,"edges":[{"id":"left","label":"À gauche"},{"id":"right","label":"À droite"}])" + extra + "}}";
}
constexpr char kPosteB[] = R"([{"id":"b2","label":"Poste B"}])";
constexpr char kTwoComputers[] = R"([{"id":"b2","label":"Poste B"},{"id":"c3","label":"Poste C"}])";

class GuideTest : public UiProgramTest {
 protected:
  win::ControlState state(int id) { return controlState(id); }
  std::string text(int id) { return utf16::toUtf8(state(id).text); }
  // A choice in a guide list as the person makes it: the list tells its parent.
  void choose(App& app, int id, int line) {
    desktop_->sendMessage(app.control(id), win::CB_SETCURSEL, static_cast<win::WPARAM>(line), 0);
    desktop_->sendMessage(main_, win::WM_COMMAND, win::MAKEWPARAM(static_cast<uint16_t>(id), win::CBN_SELCHANGE), 0);
  }
  void click(int id) { desktop_->sendMessage(main_, win::WM_COMMAND, static_cast<win::WPARAM>(id), 0); }
  // A rectangle relative to the guide's heading.
  win::RECT fromHeading(int id) {
    const win::RECT heading = state(idGuideHeading).rect, r = state(id).rect;
    return {r.left - heading.left, r.top - heading.top, r.right - heading.left, r.bottom - heading.top};
  }
};

TEST_F(GuideTest, ChoicesSurviveUpdatesAndTheButtonSendsThem) {
  App& app = startOnThisThread();
  handleEngineLine(app, positionStep(kPosteB, ""));
  EXPECT_TRUE(app.firstRun.visible);
  EXPECT_EQ(text(idGuideTitle), "2 sur 3 · Où est l’autre écran ?");
  EXPECT_EQ(text(idGuideAction), "Démarrer le partage");
  EXPECT_EQ(state(idGuidePeer).items, (std::vector<std::u16string>{u"Choisis ton autre ordinateur", u"Poste B"}));
  EXPECT_EQ(state(idGuidePeer).selected, 1) << "the only computer is chosen";
  EXPECT_EQ(state(idGuideEdge).items,
            (std::vector<std::u16string>{u"Choisis la position de l’autre écran", u"À gauche", u"À droite"}));
  EXPECT_EQ(state(idGuideEdge).selected, 0) << "a position is never chosen for the person";
  EXPECT_FALSE(state(idGuideAction).enabled);
  choose(app, idGuideEdge, 2);
  EXPECT_TRUE(state(idGuideAction).enabled);

  // The node's update names another computer: the person's choices stay.
  handleEngineLine(app, positionStep(kTwoComputers, "c3", R"(,"edge":"left")"));
  EXPECT_EQ(state(idGuidePeer).selected, 1);
  EXPECT_EQ(state(idGuideEdge).selected, 2);
  choose(app, idGuidePeer, 0);
  EXPECT_FALSE(state(idGuideAction).enabled);
  choose(app, idGuidePeer, 2);
  click(idGuideAction);
  click(idGuideSkip);

  // Without a previous choice the event's own computer and edge are chosen.
  handleEngineLine(app, R"({"event":"first_run","guide":null})");
  handleEngineLine(app, positionStep(kTwoComputers, "c3", R"(,"edge":"left")"));
  EXPECT_EQ(state(idGuidePeer).selected, 2);
  EXPECT_EQ(state(idGuideEdge).selected, 1);
  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  const std::vector<std::string> guideCommands(
      std::ranges::find_if(sent, [](const std::string& l) { return l.find("first_run") != std::string::npos; }),
      sent.end());
  ASSERT_GE(guideCommands.size(), 2u);
  EXPECT_EQ(guideCommands[0], R"({"command":"first_run_start","edge":"right","peer_id":"c3"})");
  EXPECT_EQ(guideCommands[1], R"({"command":"first_run_finish"})");
}

TEST_F(GuideTest, StepsWithoutChoicesSendTheActionWithEmptyChoices) {
  App& app = startOnThisThread();
  handleEngineLine(app, R"({"event":"first_run","guide":{"stage":"discover","title":"1 sur 3 · Trouve ton autre ordinateur",)"
                        R"("message":"Ouvre Vrel sur l’autre ordinateur.","action":"snapshot","button":"Actualiser la liste"}})");
  EXPECT_TRUE(state(idGuideAction).enabled) << "nothing to choose";
  EXPECT_TRUE(state(idGuidePeer).items.empty());
  click(idGuideAction);
  // A step without action has no button to press.
  handleEngineLine(app, R"({"event":"first_run","guide":{"stage":"pairing","title":"1 sur 3 · Association en cours"}})");
  click(idGuideAction);
  quitOnThisThread();
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"snapshot","edge":"","peer_id":""})")), 1);
}

TEST_F(GuideTest, TheGuideTakesTheDevicesPageAndLeavesItWithItsComputer) {
  App& app = startOnThisThread();
  handleEngineLine(app, R"({"event":"snapshot","config":{},"peers":[)"
                        R"({"id":"b2","name":"Poste B","online":true,"paired":true},)"
                        R"({"id":"c3","name":"Poste C","online":true,"paired":true}]})");
  layout(app, 1100, 720);
  EXPECT_TRUE(state(idPeerList).visible);
  // While another page shows, the guide changes nothing on screen.
  setActivePage(app, kPageDiagnostics);
  handleEngineLine(app, positionStep(kTwoComputers, "c3"));
  for (int id : guideControls()) EXPECT_FALSE(state(id).visible) << id;
  setActivePage(app, kPageDevices);
  for (int id : devicesPageControls()) {
    if (app.control(id) != win::kNoWindow) {
      EXPECT_FALSE(state(id).visible) << id;
    }
  }
  for (int id : {idGuideHeading, idGuideTitle, idGuideMessage, idGuidePeer, idGuideEdge, idGuideAction, idGuideSkip}) {
    EXPECT_TRUE(state(id).visible) << id;
  }
  EXPECT_FALSE(state(idGuideProblem).visible) << "no problem to show";

  // The node ends its guide after the crossing: the page goes on with the guide's computer.
  handleEngineLine(app, R"({"event":"first_run","guide":null})");
  EXPECT_FALSE(app.firstRun.visible);
  EXPECT_EQ(app.selectedPeerID, "c3");
  for (int id : guideControls()) EXPECT_FALSE(state(id).visible) << id;
  EXPECT_TRUE(state(idPeerList).visible);

  // The node's end takes the guide away too.
  handleEngineLine(app, positionStep(kPosteB, "b2"));
  EXPECT_TRUE(state(idGuideHeading).visible);
  handleEngineLine(app, R"({"event":"node_stopped","reason":"exit status 1"})");
  EXPECT_FALSE(app.firstRun.visible);
  EXPECT_FALSE(state(idGuideHeading).visible);
  EXPECT_EQ(app.selectedPeerID, "b2");
  quitOnThisThread();
}

TEST_F(GuideTest, RowsArePlacedOnlyWhenUsed) {
  App& app = startOnThisThread();
  layout(app, 1100, 720);
  const auto width = [&](int id) { return state(id).rect.right - state(id).rect.left; };
  handleEngineLine(app, positionStep(kPosteB, "b2", R"(,"problem":"Le partage n’a pas démarré.")"));
  EXPECT_EQ(width(idGuideMessage), 800) << "at most 800 wide";
  EXPECT_EQ(fromHeading(idGuideTitle).top, 25);
  EXPECT_EQ(fromHeading(idGuideMessage).top, 58);
  EXPECT_TRUE(state(idGuideProblem).visible);
  EXPECT_EQ(fromHeading(idGuideProblem).top, 110);
  EXPECT_EQ(fromHeading(idGuidePeer).top, 157);
  EXPECT_EQ(fromHeading(idGuideEdge).top, 190);
  EXPECT_EQ(fromHeading(idGuideAction), (win::RECT{0, 228, 234, 258}));
  EXPECT_EQ(fromHeading(idGuideSkip), (win::RECT{248, 228, 404, 258}));

  // The last step: its button alone, right under the message.
  handleEngineLine(app, R"({"event":"first_run","guide":{"stage":"success","title":"Le passage de la souris fonctionne",)"
                        R"("action":"first_run_finish","button":"Terminer"}})");
  EXPECT_FALSE(state(idGuideProblem).visible);
  EXPECT_FALSE(state(idGuidePeer).visible);
  EXPECT_FALSE(state(idGuideEdge).visible);
  EXPECT_FALSE(state(idGuideSkip).visible) << "nothing left to skip";
  EXPECT_EQ(fromHeading(idGuideAction), (win::RECT{0, 115, 234, 145}));

  // A step without button: "Passer le guide" takes its place.
  handleEngineLine(app, R"({"event":"first_run","guide":{"stage":"pairing","title":"1 sur 3 · Association en cours"}})");
  EXPECT_FALSE(state(idGuideAction).visible);
  EXPECT_EQ(fromHeading(idGuideSkip), (win::RECT{0, 115, 156, 145}));

  // A narrow window: the guide takes the page's width.
  layout(app, 700, 600);
  EXPECT_LT(width(idGuideMessage), 700);
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
