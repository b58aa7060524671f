// The group session of three engines: links, silent members and new screen sizes, stops,
// redials, re-arms, profiles, the clipboard's relay and delivery tickets, and the person's
// pointer across the members.
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "adapter/test_support.h"
#include "engine/group/group_of_three_test_support.h"

namespace vrel::engine {
namespace {

using testing::awaitPause;
using testing::EventLog;
using testing::groupArmed;
using testing::GroupOfThree;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::ScriptedClipboard;
using testing::ready;
using testing::textOf;
using testing::uiCommand;
using testing::warningStarting;
using Written = ScriptedClipboard::Written;

TEST_F(GroupOfThree, TheGroupLinksEveryMemberAndShowsThemItsLayout) {
  start();
  startGroup();
  EXPECT_TRUE(lastRunning());
  const std::optional<store::SharingPlan> plan = alpha().engine->store().Configuration().LastSharing;
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Mode, "group");
  for (Node* member : {&beta(), &gamma()}) {
    const int view = member->log.waitFor(named("group_view"));
    ASSERT_GE(view, 0) << member->name;
    EXPECT_EQ(textOf(member->log.events()[view], "controller"), alpha().id);
    EXPECT_EQ(ev::find(member->log.events()[view], "layout")->asArray()->size(), 3u);
  }
  // Heartbeats keep the links up past the members' three seconds of patience.
  const size_t from = mark(alpha());
  std::this_thread::sleep_for(3500ms);
  EXPECT_LT(alpha().log.waitFor(warningStarting(std::string(kLogGroupLinkLost)), 0ms, from), 0);
}

TEST_F(GroupOfThree, AStopEndsTheGroupAtOnceThoughAMemberHasNotAnsweredYet) {
  start();
  // Gamma is slow to take the layout: the link's request stays unanswered.
  gate.holdNext("group_view");
  startGroup();
  ASSERT_TRUE(gate.waitHolding());

  const size_t from = mark(alpha());
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(alpha().engine->Handle(uiCommand("stop")));
  ASSERT_TRUE(alpha().engine->waitInputWorkers(20s));
  const auto took = std::chrono::steady_clock::now() - stopped;
  std::cout << "group stop took " << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
  EXPECT_LT(took, 4s) << "the stop waited for the member's answer";
  EXPECT_GE(alpha().log.waitFor(
                [](const Event& e) {
                  return nameOf(e) == "snapshot" && ev::find(e, "group")->find("running")->asBool() == false;
                },
                10s, from),
            0);
  gate.release();
}

TEST_F(GroupOfThree, AMemberThatFallsSilentWhileItTakesTheLayoutIsNoticedByTheLinksWatchdog) {
  // Requests wait for their answer far longer than the test does.
  start([](Config& c) { c.testCommandBound = c.testCommandStall = 120s; });
  gate.holdNext("group_view");
  startGroup();
  ASSERT_TRUE(gate.waitHolding());

  // The pointer enters gamma, whose input stops with its events held: it answers nothing more.
  const size_t from = mark(alpha());
  win::Desktop& here = *desktops[0];
  ASSERT_TRUE(here.setCursorPos(960, 1070));
  ASSERT_TRUE(here.driver().moveBy(0, 0));
  ASSERT_TRUE(here.driver().moveBy(0, 30));
  const auto state = [](std::string wanted) {
    return [wanted](const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == wanted; };
  };
  const int entered = alpha().log.waitFor(state("remote_active"), 10s, from);
  ASSERT_GE(entered, 0);
  const int lost = alpha().log.waitFor(logged("warning", std::string(kLogGroupLinkLost) + "gamma"), 30s, from);
  ASSERT_GE(lost, 0) << "the link waited for gamma's answer to the layout";
  // The pointer came home.
  EXPECT_GE(alpha().log.waitFor(state("connected_local"), 0ms, entered), 0);
  gate.release();
}

TEST_F(GroupOfThree, AMembersNewScreenSizeReachesTheControllerAndCrossingsFollowIt) {
  start();
  startGroup();
  // Beta's screen becomes smaller: beta ends its link, and alpha renews it at once for the size.
  size_t from = mark(alpha());
  desktops[1]->driver().setMonitors({win::RECT{0, 0, 1280, 720}});
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupLinkLost) + "beta"), 10s, from), 0);
  // Beta may still be ending its last session at the first redial: the next ones come soon
  // after, never after the pause of a lost member.
  Duration paused{0};
  for (int i = 0; i < 200 && alpha().log.waitFor(logged("info", ready("beta")), 0ms, from) < 0; ++i) {
    if (pauses.pendingTimers() > 0) {
      ASSERT_LT(paused, kGroupRenewWindow) << "beta's link was not renewed";
      pauses.advance(kGroupRenewPause);
      paused += kGroupRenewPause;
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(alpha().log.waitFor(logged("info", ready("beta")), 0ms, from), 0);

  // Out through alpha's right edge at mid-height onto the middle of beta's left edge, up, and back.
  win::Desktop& here = *desktops[0];
  win::Driver& there = desktops[1]->driver();
  const auto state = [](std::string wanted) {
    return [wanted](const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == wanted; };
  };
  from = mark(alpha());
  ASSERT_TRUE(here.setCursorPos(1900, 540));
  ASSERT_TRUE(here.driver().moveBy(0, 0));
  ASSERT_TRUE(here.driver().moveBy(30, 0));
  ASSERT_GE(alpha().log.waitFor(state("remote_active"), 10s, from), 0);
  EXPECT_TRUE(adapter::eventually([&] { return std::abs(there.cursorPos().y - 360) <= 1; })) << there.cursorPos().y;
  ASSERT_TRUE(here.driver().moveBy(0, -300));
  ASSERT_TRUE(adapter::eventually([&] { return there.cursorPos().y < 360; }));
  std::this_thread::sleep_for(200ms);  // the whole move is there
  const int onBeta = there.cursorPos().y;
  from = mark(alpha());
  ASSERT_TRUE(here.driver().moveBy(-300, 0));
  ASSERT_GE(alpha().log.waitFor(state("connected_local"), 10s, from), 0);
  // Back at the same height of alpha's taller screen as the pointer left beta's.
  EXPECT_TRUE(adapter::eventually([&] { return !here.driver().cursorHidden(); }));
  EXPECT_NEAR(here.driver().cursorPos().y, onBeta * 1080.0 / 720.0, 3) << "left beta at " << onBeta;
}

TEST_F(GroupOfThree, ALostMemberIsDialledAgainEveryTwoSeconds) {
  start();
  startGroup();
  const size_t from = mark(alpha());
  ASSERT_TRUE(beta().run->stop());
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupLinkLost) + "beta"), 10s, from), 0);

  const std::string unavailable = std::string(kLogGroupPrefix) + "beta" + std::string(kLogGroupUnavailable);
  ASSERT_TRUE(awaitPause(pauses));
  pauses.advance(kGroupRedialPause - 1ms);
  EXPECT_EQ(pauses.pendingTimers(), 1u) << "dialled before the pause ended";
  for (int dial = 1; dial <= 2; ++dial) {
    const size_t before = mark(alpha());
    pauses.advance(dial == 1 ? 1ms : kGroupRedialPause);
    ASSERT_GE(alpha().log.waitFor(warningStarting(unavailable), 10s, before), 0) << "dial " << dial;
    ASSERT_TRUE(awaitPause(pauses));
  }
  // Gamma's link never noticed.
  EXPECT_LT(alpha().log.waitFor(warningStarting(std::string(kLogGroupPrefix) + "gamma"), 0ms, from), 0);
}

TEST_F(GroupOfThree, AnEndedCaptureReArmsAfterItsPauseUnlessTheGroupIsStopped) {
  start();
  startGroup();
  // The capture ends by itself: the attempt cleans up and the group comes back 350 ms later.
  size_t from = mark(alpha());
  size_t membersFrom[] = {mark(beta()), mark(gamma())};
  ASSERT_TRUE(alpha().mouse->StopSource());
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupRearm)), 10s, from), 0);
  EXPECT_FALSE(lastRunning());
  // The members have let go of their sessions, so the next links are taken at once.
  ASSERT_GE(beta().log.waitFor(testing::isIdle, 10s, membersFrom[0]), 0);
  ASSERT_GE(gamma().log.waitFor(testing::isIdle, 10s, membersFrom[1]), 0);
  ASSERT_TRUE(awaitPause(pauses));
  from = mark(alpha());
  pauses.advance(kGroupRearmPause - 1ms);
  EXPECT_EQ(pauses.pendingTimers(), 1u) << "re-armed before the pause ended";
  pauses.advance(1ms);
  ASSERT_GE(alpha().log.waitFor(groupArmed(), 10s, from), 0);
  awaitLinks(from);

  // A stop during the pause: no attempt follows.
  ASSERT_TRUE(alpha().mouse->StopSource());
  ASSERT_GE(alpha().log.waitFor(logged("warning", std::string(kLogGroupRearm)), 10s, from), 0);
  ASSERT_TRUE(awaitPause(pauses));
  ASSERT_TRUE(alpha().engine->Handle(uiCommand("stop")));
  from = mark(alpha());
  pauses.advance(kGroupRearmPause);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(alpha().log.waitFor(groupArmed(), 0ms, from), 0);
  EXPECT_TRUE(alpha().engine->waitInputWorkers(0s));
}

TEST_F(GroupOfThree, AGroupProfileAppliedWhileTheGroupRunsStartsItAgain) {
  start();
  Command save = uiCommand("screen_profile_save");
  save.ProfileName = "Trois postes";
  ASSERT_TRUE(alpha().engine->Handle(save));
  startGroup();

  const size_t from = mark(alpha());
  Command apply = uiCommand("screen_profile_apply");
  apply.ProfileName = "Trois postes";
  ASSERT_TRUE(alpha().engine->Handle(apply));
  ASSERT_GE(alpha().log.waitFor(testing::isDisarmed, 10s, from), 0);
  ASSERT_GE(alpha().log.waitFor(groupArmed(), 10s, from), 0);
  // A member still ending its last session refuses the first dial; the next one comes 2 s later.
  for (int i = 0; i < 200; ++i) {
    if (alpha().log.waitFor(logged("info", ready("beta")), 0ms, from) >= 0 &&
        alpha().log.waitFor(logged("info", ready("gamma")), 0ms, from) >= 0) {
      break;
    }
    if (pauses.pendingTimers() > 0) pauses.advance(kGroupRedialPause);
    std::this_thread::sleep_for(50ms);
  }
  awaitLinks(from);
  EXPECT_EQ(alpha().engine->store().Configuration().LastSharing->Mode, "group");
}

TEST_F(GroupOfThree, TheClipboardFollowsThePointerToEachMemberAndNeverBack) {
  start();
  startGroup();
  Engine& controller = *alpha().engine;

  // Copied here while the pointer is on beta: beta gets it at once, gamma once it is entered.
  controller.focusGroup(beta().id);
  alpha().clipboard->copy("d’alpha");
  ASSERT_EQ(beta().clipboard->waitWritten(1).size(), 1u);
  EXPECT_EQ(beta().clipboard->written()[0].text, "d’alpha");
  controller.focusGroup(gamma().id);
  ASSERT_EQ(gamma().clipboard->waitWritten(1).size(), 1u);
  controller.focusGroup(gamma().id);
  controller.focusGroup(beta().id);

  // Copied on beta while the pointer is there: it reaches alpha, and not beta again.
  beta().clipboard->copy("de beta");
  ASSERT_EQ(alpha().clipboard->waitWritten(1).size(), 1u);
  EXPECT_EQ(alpha().clipboard->written()[0].text, "de beta");
  controller.focusGroup(gamma().id);
  ASSERT_EQ(gamma().clipboard->waitWritten(2).size(), 2u);
  // Copied on beta while the pointer is on gamma: relayed to gamma at once.
  beta().clipboard->copy("encore de beta");
  const auto onGamma = gamma().clipboard->waitWritten(3);
  ASSERT_EQ(onGamma.size(), 3u);

  std::vector<std::string> texts;
  for (const Written& w : onGamma) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"d’alpha", "de beta", "encore de beta"}));
  // Beta's copy of alpha's text may still have been on its way when gamma's send took over:
  // unsettled, it is offered again when the pointer comes back. Beta never gets its own.
  for (const Written& w : beta().clipboard->written()) EXPECT_EQ(w.text, "d’alpha");
  EXPECT_EQ(alpha().clipboard->written().size(), 2u);
}

TEST_F(GroupOfThree, TheGroupsContentGoesToEachMemberAtMostOnce) {
  start();
  Engine& controller = *alpha().engine;
  const auto copied = [](uint64_t sequence) {
    return clipboardadapter::Event{.Kind = "text", .Text = "t", .LocalSequence = sequence};
  };
  // Outside a group every send may start, and its end changes nothing.
  Engine::GroupClipboardClaim outside = controller.claimGroupClipboardDelivery(beta().id, copied(9));
  ASSERT_TRUE(outside.ok);
  outside.finish(true);
  EXPECT_TRUE(controller.claimGroupClipboardDelivery(beta().id, copied(9)).ok);
  // Nor is content seen before the group is armed the group's.
  controller.rememberGroupClipboard(copied(7), gamma().id);

  startGroup();
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(beta().id, copied(7)).ok) << "no content yet";
  controller.rememberGroupClipboard(copied(7), gamma().id);
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(gamma().id, copied(7)).ok) << "back to its origin";
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(beta().id, copied(6)).ok) << "not the group's content";

  // A send under way, then done: the member's ticket stands.
  Engine::GroupClipboardClaim first = controller.claimGroupClipboardDelivery(beta().id, copied(7));
  ASSERT_TRUE(first.ok);
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(beta().id, copied(7)).ok) << "while it runs";
  first.finish(true);
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(beta().id, copied(7)).ok) << "once it got there";
  // A failed one leaves the way open to the next offer.
  controller.rememberGroupClipboard(copied(8), alpha().id);
  Engine::GroupClipboardClaim failed = controller.claimGroupClipboardDelivery(beta().id, copied(8));
  ASSERT_TRUE(failed.ok);
  first.finish(false);  // an earlier content's send settles nothing of this one
  EXPECT_FALSE(controller.claimGroupClipboardDelivery(beta().id, copied(8)).ok);
  failed.finish(false);
  EXPECT_TRUE(controller.claimGroupClipboardDelivery(beta().id, copied(8)).ok);
}

TEST_F(GroupOfThree, ThePersonsPointerVisitsEachMemberAndTheSharingHotkeyEndsTheGroupForNow) {
  start();
  startGroup();
  win::Desktop& here = *desktops[0];
  const auto onMember = [](const Node& member) {
    return [id = member.id](const Event& e) {
      return nameOf(e) == "session" && textOf(e, "state") == "remote_active" && textOf(e, "peer_id") == id;
    };
  };
  const auto state = [](std::string wanted) {
    return [wanted](const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == wanted; };
  };
  // Pushes the pointer from (x, y) past the edge by (dx, dy).
  const auto push = [&](int x, int y, int dx, int dy) {
    ASSERT_TRUE(here.setCursorPos(x, y));
    ASSERT_TRUE(here.driver().moveBy(0, 0));
    ASSERT_TRUE(here.driver().moveBy(dx, dy));
  };

  // Out through alpha's right edge at mid-height: beta's pointer comes in at its left edge.
  size_t from = mark(alpha());
  size_t fromMember = mark(beta());
  push(1900, 540, 30, 0);
  ASSERT_GE(alpha().log.waitFor(onMember(beta()), 10s, from), 0);
  ASSERT_GE(beta().log.waitFor(state("remote_active"), 10s, fromMember), 0);
  EXPECT_TRUE(adapter::eventually([&] { return desktops[1]->driver().cursorPos().y == 540; }))
      << desktops[1]->driver().cursorPos().x << "," << desktops[1]->driver().cursorPos().y;
  EXPECT_LT(desktops[1]->driver().cursorPos().x, 100);
  EXPECT_TRUE(adapter::eventually([&] { return here.driver().cursorHidden(); }));

  // Back through beta's left edge: home at alpha's right edge, the same height.
  from = mark(alpha());
  fromMember = mark(beta());
  ASSERT_TRUE(here.driver().moveBy(-300, 0));
  ASSERT_GE(alpha().log.waitFor(state("connected_local"), 10s, from), 0);
  ASSERT_GE(beta().log.waitFor(state("connected_local"), 10s, fromMember), 0);
  EXPECT_TRUE(adapter::eventually([&] { return !here.driver().cursorHidden(); }));
  EXPECT_EQ(here.driver().cursorPos().y, 540);

  // Down through alpha's bottom edge onto gamma; there the sharing hotkey alone ends the group.
  from = mark(alpha());
  fromMember = mark(gamma());
  push(960, 1070, 0, 30);
  ASSERT_GE(alpha().log.waitFor(onMember(gamma()), 10s, from), 0);
  ASSERT_GE(gamma().log.waitFor(state("remote_active"), 10s, fromMember), 0);
  desktops[2]->driver().clearInjected();
  from = mark(alpha());
  const uint8_t f14 = win::VK_F13 + 1;
  ASSERT_TRUE(here.driver().keyVk(f14, true));
  ASSERT_TRUE(here.driver().keyVk(f14, false));
  ASSERT_GE(alpha().log.waitFor(testing::isDisarmed, 10s, from), 0);
  ASSERT_GE(gamma().log.waitFor(testing::isIdle, 10s, fromMember), 0);
  ASSERT_TRUE(alpha().engine->waitInputWorkers(10s));
  EXPECT_TRUE(adapter::eventually([&] { return !here.driver().cursorHidden(); }));
  // The hotkey never reached gamma, and no attempt follows: no pause for a re-arm runs.
  for (const win::InjectedRecord& r : desktops[2]->driver().injected()) {
    EXPECT_NE(r.input.type, win::INPUT_KEYBOARD);
  }
  EXPECT_EQ(pauses.pendingTimers(), 0u);
  EXPECT_LT(alpha().log.waitFor(groupArmed(), 500ms, from), 0);
  EXPECT_FALSE(lastRunning());
}

}  // namespace
}  // namespace vrel::engine
