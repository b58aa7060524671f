// Native drags inside a running group of three engines: the strips where a drag may start,
// the offers the group takes, and a file carried across the edge to the member it was offered to.
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include "adapter/test_support.h"
#include "engine/drag/scripted_ui_test_support.h"
#include "engine/group/group_of_three_test_support.h"

namespace vrel::engine {
namespace {

using testing::dragCommand;
using testing::injectedButton;
using testing::openDropSurface;
using testing::GroupOfThree;
using testing::logged;
using testing::nameOf;
using testing::ScriptedUI;
using testing::textOf;
using testing::uiCommand;

const std::string kDragID = "0123456789abcdef0123456789abcdef";

class GroupDrags : public GroupOfThree {
 protected:
  // A file of this test's to drag.
  std::string file() {
    const std::string path = (root / "report.txt").string();
    std::ofstream(path) << "rapport";
    return path;
  }
  Result<void> offer(const std::string& peer, const std::string& edge) {
    Command c = dragCommand("drag_offer", kDragID);
    c.PeerID = peer;
    c.Edge = edge;
    c.Paths = std::vector{file()};
    return alpha().engine->Handle(c);
  }
};

TEST_F(GroupDrags, DragStripsFollowTheReadyLinksWhileThePointerIsHere) {
  const auto strips = [](const Event& e) {
    std::vector<std::string> found;
    const json::Value* regions = ev::find(e, "regions");
    if (regions == nullptr || regions->asArray() == nullptr) return found;
    for (const json::Value& r : *regions->asArray()) {
      found.push_back(*r.find("edge")->asString() + " " + r.find("minimum")->numberLiteral() + ".." +
                      r.find("maximum")->numberLiteral());
    }
    return found;
  };
  const auto lastStrips = [&](const Node& n) -> std::optional<Event> {
    const auto events = n.log.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (nameOf(*it) == "drag_edge") return *it;
    }
    return std::nullopt;
  };
  start();
  startGroup();
  std::optional<Event> both = lastStrips(alpha());
  ASSERT_TRUE(both);
  EXPECT_EQ(ev::find(*both, "enabled")->asBool(), true);
  EXPECT_EQ(strips(*both), (std::vector<std::string>{"right 0..1", "bottom 0..1"}));

  // Beta's link is lost: its strip goes. The pointer on gamma: none is shown.
  size_t from = mark(alpha());
  ASSERT_TRUE(beta().run->stop());
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupLinkLost) + "beta"), 10s, from), 0);
  EXPECT_EQ(strips(*lastStrips(alpha())), std::vector<std::string>{"bottom 0..1"});
  alpha().engine->focusGroup(gamma().id);
  const std::optional<Event> away = lastStrips(alpha());
  EXPECT_EQ(ev::find(*away, "enabled")->asBool(), false);
  EXPECT_TRUE(ev::find(*away, "regions")->isNull());

  // The group's end takes the strips away.
  from = mark(alpha());
  alpha().engine->focusGroup("");
  ASSERT_TRUE(alpha().engine->Handle(uiCommand("stop")));
  ASSERT_TRUE(alpha().engine->waitInputWorkers(10s));
  EXPECT_EQ(ev::find(*lastStrips(alpha()), "enabled")->asBool(), false);
}

TEST_F(GroupDrags, AnOfferGoesOnlyToAReadyMemberBesideTheEdgeWhileThePointerIsHere) {
  start();
  startGroup();
  ASSERT_TRUE(alpha().engine->Handle(dragCommand("drag_dariro_ready", "")));
  const auto refused = [](const Result<void>& r) { return !r && r.error().text() == kErrDragNoNeighbour; };
  EXPECT_TRUE(refused(offer("", "right"))) << "no member named";
  EXPECT_TRUE(refused(offer(beta().id, ""))) << "no edge named";
  EXPECT_TRUE(refused(offer(beta().id, "bottom"))) << "beta is not below";
  EXPECT_TRUE(refused(offer(gamma().id, "right"))) << "gamma is not on the right";
  alpha().engine->focusGroup(beta().id);
  EXPECT_TRUE(refused(offer(beta().id, "right"))) << "the pointer is on a member";
  alpha().engine->focusGroup("");

  const size_t from = mark(alpha());
  ASSERT_TRUE(gamma().run->stop());
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupLinkLost) + "gamma"), 10s, from), 0);
  EXPECT_TRUE(refused(offer(gamma().id, "bottom"))) << "gamma's link is down";
  EXPECT_TRUE(offer(beta().id, "right"));
}

TEST_F(GroupDrags, AFileHeldAtTheEdgeCrossesToTheMemberItWasOfferedTo) {
  start();
  startGroup();
  for (Node* n : {&alpha(), &beta()}) ASSERT_TRUE(n->engine->Handle(dragCommand("drag_dariro_ready", "")));
  win::Desktop& here = *desktops[0];
  win::Desktop& there = *desktops[1];
  ScriptedUI alphaUI(*alpha().engine, alpha().log,
                     {{"drag_source_ready",
                       [](const Event& e) { return std::vector{dragCommand("drag_handoff", textOf(e, "drag_id"))}; }}});
  ScriptedUI betaUI(*beta().engine, beta().log,
                    {{"drag_target_prepare", openDropSurface(there)},
                     {"drag_target_abort", [](const Event& e) {
                        return std::vector{dragCommand("drag_target_ended", textOf(e, "drag_id"))};
                      }}});

  // The person presses on a file and carries it to 5 px inside alpha's right edge.
  ASSERT_TRUE(here.setCursorPos(1880, 540));
  ASSERT_TRUE(here.driver().moveBy(0, 0));
  ASSERT_TRUE(here.driver().button(win::MouseButton::kLeft, true));
  ASSERT_TRUE(here.driver().moveBy(35, 0));
  const size_t from = mark(alpha());
  ASSERT_TRUE(offer(beta().id, "right"));

  // The items went ahead to beta, the pointer crossed with the drag, and beta pressed over
  // its drop surface.
  ASSERT_TRUE(adapter::eventually([&] { return injectedButton(there, win::MOUSEEVENTF_LEFTDOWN); }, 10s));
  EXPECT_GE(alpha().log.waitFor(
                [&](const Event& e) {
                  return nameOf(e) == "session" && textOf(e, "state") == "remote_active" &&
                         textOf(e, "peer_id") == beta().id;
                },
                10s, from),
            0);
  // The person lets go: the drop on beta.
  ASSERT_TRUE(here.driver().button(win::MouseButton::kLeft, false));
  EXPECT_TRUE(adapter::eventually([&] { return injectedButton(there, win::MOUSEEVENTF_LEFTUP); }, 10s));
}

}  // namespace
}  // namespace vrel::engine
