#include <gtest/gtest.h>

#include "mousereceiver/testing_sender.h"

namespace vrel::mousereceiver {
namespace {

using mouseproto::Message;
using testing::Rig;
using Calls = std::vector<std::string>;
using Names = std::vector<std::string>;

std::function<void(Message&)> down(bool pressed) {
  return [pressed](Message& m) { m.Down = pressed; };
}

TEST(Visits, InputReachesTheInjectorInOrder) {
  Rig rig;
  rig.host.scale = 0.5;
  rig.ready();
  auto& s = *rig.sender;
  s.input("enter", 1, [](Message& m) { m.Y = 0.25; });
  s.input("move", 1, [](Message& m) {
    m.DX = 5;
    m.DY = -3;
  });
  s.input("button", 1, down(true));
  s.input("button", 1, down(false));
  s.input("wheel", 1, [](Message& m) { m.Vertical = 240; });
  s.input("key", 1, down(true));
  s.input("key", 1, [](Message& m) {
    m.Down = true;
    m.Repeat = true;
  });
  s.input("key", 1, down(false));
  s.input("text", 1, [](Message& m) { m.KeyUsage = 8; });
  s.input("action", 1);
  s.input("keyboard_hold", 1);
  s.sync(1);
  s.input("exit", 1);
  s.input("enter", 2);
  s.input("exit", 2);
  s.sync(0);

  EXPECT_EQ(rig.visitCalls(),
            (Calls{"enter 0.25", "move 5 -3", "button left down", "button left up", "wheel 120 0", "key 4 down",
                   "key 4 down repeat", "key 4 up", "text é", "action copy", "release_all_keys", "release_all",
                   "cursor_idle true", "enter 0.5", "release_all_keys", "release_all", "cursor_idle true"}));
  EXPECT_EQ(rig.host.interactiveInputs, 5);
  EXPECT_EQ(rig.logger.names(), (Names{"session_authenticated", "remote_enter", "keyboard_retention", "source_exit",
                                       "remote_enter", "source_exit"}));
  const auto events = rig.logger.entries();
  EXPECT_EQ(events[1].fields, (Fields{{"cycle", uint64_t{1}}}));
  EXPECT_EQ(events[2].fields, (Fields{{"active", true}, {"owner", "Bureau"}}));
  EXPECT_EQ(events[5].fields, (Fields{{"cycle", uint64_t{2}}}));
  rig.sender->close();
  EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
}

// The pointer pushes through the return edge on every move; only an unrouted session with
// nothing held sends it back.
TEST(Visits, LeaveAtTheReturnEdgeOnceNothingIsHeld) {
  for (std::string_view protocol : {mouseproto::ProtocolLive, mouseproto::Protocol}) {
    SCOPED_TRACE(protocol);
    const bool live = protocol == mouseproto::ProtocolLive;
    Rig rig({.protocol = std::string(protocol)});
    rig.mouse.moveResult = {.ShouldLeave = true, .Y = 0.25};
    rig.ready();
    auto& s = *rig.sender;
    s.input("enter", 1);
    s.input("heartbeat", 1);
    s.input("button", 1, down(true));
    s.input("move", 1);  // held: the pointer stays
    s.input("button", 1, down(false));
    s.input("key", 1, down(true));
    s.input("move", 1);  // a held key keeps it too
    s.input("key", 1, down(false));
    s.input("move", 1);

    uint64_t acks = 0;
    auto reply = s.read();
    for (; reply && reply->Type == "heartbeat_ack"; reply = s.read()) EXPECT_EQ(reply->Seq, ++acks);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(acks, live ? 1u : 0u);
    EXPECT_EQ(reply->Type, "leave");
    EXPECT_EQ(reply->Epoch, mouseproto::testing::kEpoch);
    EXPECT_EQ(reply->Seq, acks + 1);
    EXPECT_EQ(reply->Cycle, 1u);
    EXPECT_EQ(reply->Y, 0.25);
    auto left = rig.logger.waitFor("remote_leave");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->fields, (Fields{{"cycle", uint64_t{1}}}));

    const Calls calls = rig.visitCalls();
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()), (Calls{"move 1 0", "release_all_keys", "release_all",
                                                          "cursor_idle true"}));
    s.input("enter", 2);
    s.input("exit", 2);
    s.close();
    EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
  }
}

TEST(Visits, RoutedSessionsLeaveOnlyWhenTheSenderExits) {
  Rig rig;
  rig.mouse.moveResult = {.ShouldLeave = true, .Y = 0.25};
  rig.ready(true);
  auto& s = *rig.sender;
  s.input("enter", 1, [](Message& m) { m.ReturnEdge = "bottom"; });
  s.input("move", 1);
  s.input("move", 1);
  s.sync(1);  // an acknowledgement and no "leave" before it
  s.input("exit", 1, [](Message& m) { m.Y = 0.75; });
  s.sync(0);
  EXPECT_EQ(rig.visitCalls(), (Calls{"enter 0.5", "move 1 0", "move 1 0", "release_all_keys", "release_all",
                                     "cursor_idle true"}));
  EXPECT_EQ(rig.mouse.log.calls().at(2), "return_edge bottom");
  EXPECT_EQ(rig.logger.names(), (Names{"session_authenticated", "remote_enter", "source_exit"}));
  s.close();
  EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
}

TEST(Visits, ReleaseAllEndsAVisitQuietlyAndOnlyReleasesOutsideOne) {
  Rig rig;
  rig.ready();
  auto& s = *rig.sender;
  s.input("release_all", 0);  // no visit: released, nothing else
  s.input("enter", 1);
  s.input("button", 1, down(true));
  s.input("release_all", 0);
  s.input("move", 1);  // a late frame of the visit just ended
  s.sync(0);
  s.input("enter", 2);
  s.sync(2);
  EXPECT_EQ(rig.mouse.log.calls().at(2), "release_all_keys");
  EXPECT_EQ(rig.visitCalls(), (Calls{"enter 0.5", "button left down", "release_all_keys", "release_all",
                                     "cursor_idle true", "enter 0.5"}));
  EXPECT_EQ(rig.logger.names(),
            (Names{"session_authenticated", "remote_enter", "post_leave_frame_dropped", "remote_enter"}));
  s.close();
  EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
}

TEST(Visits, PausedPointerKeepsTheKeyboardAndResumes) {
  Rig rig;
  rig.ready(true);
  auto& s = *rig.sender;
  s.input("enter", 1);
  s.input("pointer_pause", 1);
  s.input("key", 1, down(true));
  s.input("key", 1, down(false));
  s.input("text", 1);
  s.input("keyboard_hold", 1, [](Message& m) {
    m.Down = false;
    m.Text.clear();
  });
  s.input("pointer_resume", 1);
  s.input("move", 1);
  s.sync(1);
  EXPECT_EQ(rig.visitCalls(), (Calls{"enter 0.5", "cursor_idle true", "key 4 down", "key 4 up", "text é",
                                     "return_edge right", "resume 0.25", "cursor_idle false", "move 1 0"}));
  EXPECT_EQ(rig.logger.names(),
            (Names{"session_authenticated", "remote_enter", "pointer_paused", "keyboard_retention"}));
  EXPECT_EQ(rig.logger.entries().back().fields, (Fields{{"active", false}, {"owner", ""}}));
  s.close();
  EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
}

TEST(Visits, AFileDragEntersThroughTheNode) {
  Rig rig;
  rig.ready();
  const std::string drag(32, 'c');
  rig.sender->input("enter", 1, [&](Message& m) { m.DragID = drag; });
  rig.sender->sync(1);
  EXPECT_EQ(rig.host.log.calls(), Calls{"enter_drag " + testing::kPeer + " 0.5 " + drag});
  rig.sender->close();
  EXPECT_TRUE(rig.receiver->wait().is(kEndOfStream));
}

TEST(Visits, AnEnterWaitsForHeldInputToBeReleased) {
  Rig rig;
  ASSERT_TRUE(rig.mouse.Key(4, true, false));  // still held from elsewhere
  rig.ready();
  rig.sender->input("enter", 1);
  auto [frame, ended] = rig.end();
  EXPECT_EQ(ended.text(), "cannot enter remote mode with tracked pressed input");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Code, "session_error");
}

// Late frames of a closed visit are dropped for up to 2 s and 4,096 frames.
TEST(Visits, LateFramesDrainWithinTheirWindowAndCount) {
  {
    SCOPED_TRACE("window");
    Rig rig;
    rig.ready();
    rig.sender->input("enter", 1);
    rig.sender->input("exit", 1);
    rig.sender->sync(0);
    // The sender's clock runs with the receiver's: only the drain is late.
    rig.clock.advance(DefaultDrainWindow);
    rig.sender->nanos += DefaultDrainWindow.count();
    rig.sender->input("move", 1);
    rig.sender->sync(1);  // a drained heartbeat is acknowledged
    rig.clock.advance(1ns);
    rig.sender->nanos += 1;
    rig.sender->input("button", 1, down(false));
    auto [frame, ended] = rig.end();
    EXPECT_EQ(ended.text(), "post-leave drain window expired for cycle 1");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Code, "cycle_fault");
    EXPECT_EQ(rig.logger.names(), (Names{"session_authenticated", "remote_enter", "source_exit",
                                         "post_leave_frame_dropped", "session_closed"}));
  }
  {
    SCOPED_TRACE("count");
    Rig rig;
    rig.mouse.moveResult = {.ShouldLeave = true, .Y = 0.5};
    rig.ready();
    rig.sender->input("enter", 1);
    rig.sender->input("move", 1);
    auto leave = rig.sender->read();
    ASSERT_TRUE(leave && leave->Type == "leave");
    for (int64_t i = 0; i < DefaultDrainFrames; ++i) rig.sender->input("wheel", 1);
    rig.sender->input("move", 1);
    auto [frame, ended] = rig.end();
    EXPECT_EQ(ended.text(), "post-leave drain exceeded 4096 frames for cycle 1");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Code, "cycle_fault");
    EXPECT_EQ(rig.logger.names(), (Names{"session_authenticated", "remote_enter", "remote_leave",
                                         "post_leave_frame_dropped", "session_closed"}));
  }
}

}  // namespace
}  // namespace vrel::mousereceiver
