#include "engine/workshop/workshop_state.h"

#include <gtest/gtest.h>

#include "engine/workshop/workshop_texts.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kSelf = "11111111111111111111111111111111";
constexpr std::string_view kPeer = "22222222222222222222222222222222";
const std::string kID(32, 'a');

class WorkshopStateTest : public ::testing::Test {
 protected:
  WorkshopState::Capture press(uint16_t usage, bool repeat = false) {
    return state.capture(kSelf, usage, true, repeat);
  }
  WorkshopState::Capture release(uint16_t usage) { return state.capture(kSelf, usage, false, false); }

  ManualClock clock;
  WorkshopState state{clock};
};

TEST_F(WorkshopStateTest, OwnerPreviewsInSequenceUntilTheWorkshopExpires) {
  EXPECT_FALSE(state.preview(kSelf, 4, "", 0, false));
  state.open(kID, std::string(kSelf));
  EXPECT_FALSE(state.applyTarget(kSelf, kPeer)) << "not a participant yet";
  ASSERT_TRUE(state.admit(kID, kSelf, std::string(kPeer)));
  EXPECT_FALSE(state.admit(std::string(32, 'b'), kSelf, "33333333333333333333333333333333"));

  auto first = state.preview(kSelf, 20, "A", 1, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->packet, (KeyboardPacket{.Observe = true, .Workshop = kID, .Usage = 20, .Label = "A", .Layer = 1,
                                           .Sequence = 1}));
  EXPECT_EQ(first->participants, std::vector<std::string>{std::string(kPeer)});
  EXPECT_EQ(state.preview(kSelf, 21, "", 0, false)->packet.Sequence, 2u);
  EXPECT_EQ(state.applyTarget(kSelf, kPeer), kID);
  EXPECT_FALSE(state.preview(kPeer, 21, "", 0, false)) << "only the owner previews";

  clock.advance(kWorkshopLifetime - 1ms);
  EXPECT_TRUE(state.preview(kSelf, 22, "", 0, false));
  clock.advance(1ms);
  EXPECT_FALSE(state.preview(kSelf, 22, "", 0, false));
  EXPECT_FALSE(state.applyTarget(kSelf, kPeer));
  EXPECT_FALSE(state.armCapture(kSelf, 0));

  // Opening again starts over: a new id, no participants, sequence from 1.
  state.open(std::string(32, 'c'), std::string(kSelf));
  EXPECT_FALSE(state.applyTarget(kSelf, kPeer));
  EXPECT_EQ(state.preview(kSelf, 4, "", 0, true)->packet.Sequence, 1u);
}

TEST_F(WorkshopStateTest, CaptureTakesOnePressWithItsRepeatsAndRelease) {
  EXPECT_FALSE(state.armCapture(kSelf, 2)) << "no workshop";
  state.open(kID, std::string(kSelf));
  ASSERT_TRUE(state.armCapture(kSelf, 2));

  const WorkshopState::Capture captured = press(20);
  EXPECT_TRUE(captured.taken);
  EXPECT_TRUE(captured.captured);
  EXPECT_EQ(captured.layer, 2);
  EXPECT_TRUE(press(20, true).taken);
  EXPECT_FALSE(press(20, true).captured);
  EXPECT_FALSE(press(21).taken) << "one key per capture";
  EXPECT_FALSE(release(21).taken);
  EXPECT_TRUE(release(20).taken);
  EXPECT_FALSE(press(20).taken) << "the release ended the swallowing";
}

TEST_F(WorkshopStateTest, CaptureWindowLastsFifteenSecondsAndEndsOnAChosenPreview) {
  state.open(kID, std::string(kSelf));
  ASSERT_TRUE(state.armCapture(kSelf, 0));
  EXPECT_FALSE(state.capture(kSelf, 20, false, false).taken) << "a release does not start a capture";
  EXPECT_FALSE(press(20, true).taken) << "nor does a repeat";
  clock.advance(kCaptureWindow);
  EXPECT_FALSE(press(20).taken);

  ASSERT_TRUE(state.armCapture(kSelf, 0));
  ASSERT_TRUE(state.preview(kSelf, 4, "", 0, true));
  EXPECT_TRUE(press(20).captured) << "an observing preview leaves the capture armed";
  ASSERT_TRUE(state.armCapture(kSelf, 0));
  ASSERT_TRUE(state.preview(kSelf, 4, "", 0, false));
  EXPECT_FALSE(press(21).taken);

  ASSERT_TRUE(state.armCapture(kSelf, 0));
  state.disarmCapture();
  EXPECT_FALSE(press(22).taken);
}

TEST_F(WorkshopStateTest, TakenKeysOutliveTheWorkshopUntilReset) {
  state.open(kID, std::string(kSelf));
  ASSERT_TRUE(state.armCapture(kSelf, 0));
  ASSERT_TRUE(press(20).captured);
  const WorkshopState::Closed closed = state.close(kSelf);
  EXPECT_EQ(closed.id, kID);
  EXPECT_TRUE(press(20, true).taken);
  state.resetCapture();
  EXPECT_FALSE(release(20).taken);
}

TEST_F(WorkshopStateTest, TheEndOfASessionEndsItsCaptureAndForgetsTheTakenKeys) {
  state.open(kID, std::string(kSelf));
  ASSERT_TRUE(state.armCapture(kSelf, 0));
  ASSERT_TRUE(press(20).captured);
  ASSERT_TRUE(state.armCapture(kSelf, 0));
  state.endCapture();
  EXPECT_FALSE(release(20).taken);
  EXPECT_FALSE(press(21).taken) << "the capture was still armed";
  // The workshop itself stays.
  EXPECT_TRUE(state.armCapture(kSelf, 0));
}

TEST_F(WorkshopStateTest, ParticipantAcceptsOnlyTheLiveWorkshopsOwnerAndNewerPreviews) {
  state.join(kID, std::string(kPeer));
  struct Case {
    std::string name;
    std::string_view peer;
    KeyboardPacket packet;
    bool preview;
    bool accepted;
  };
  const Case cases[] = {
      {"another peer", kSelf, {.Workshop = kID}, false, false},
      {"no workshop id", kPeer, {}, false, false},
      {"another workshop", kPeer, {.Workshop = std::string(32, 'b')}, false, false},
      {"the owner's workshop", kPeer, {.Workshop = kID}, false, true},
      {"preview 7", kPeer, {.Workshop = kID, .Usage = 20, .Sequence = 7}, true, true},
      {"preview 5 after 7", kPeer, {.Workshop = kID, .Usage = 20, .Sequence = 5}, true, false},
      {"preview 7 again", kPeer, {.Workshop = kID, .Usage = 20, .Sequence = 7}, true, false},
      {"preview of no key", kPeer, {.Workshop = kID, .Usage = 3, .Sequence = 8}, true, false},
      {"preview of key 232", kPeer, {.Workshop = kID, .Usage = 232, .Sequence = 8}, true, false},
      {"preview 8", kPeer, {.Workshop = kID, .Usage = 231, .Sequence = 8}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state.acceptRequest(c.peer, c.packet, c.preview), c.accepted);
  }

  // A participant neither previews nor captures, and has no one to tell when it closes.
  EXPECT_FALSE(state.preview(kSelf, 4, "", 0, false));
  EXPECT_FALSE(state.armCapture(kSelf, 0));
  clock.advance(kWorkshopLifetime);
  EXPECT_FALSE(state.acceptRequest(kPeer, {.Workshop = kID}, false));
  EXPECT_TRUE(state.close(kSelf).participants.empty());

  // Joining again starts the sequence over.
  state.join(kID, std::string(kPeer));
  EXPECT_TRUE(state.acceptRequest(kPeer, {.Workshop = kID, .Usage = 20, .Sequence = 1}, true));
}

TEST_F(WorkshopStateTest, ClosingTellsTheOwnersParticipantsOnly) {
  state.open(kID, std::string(kSelf));
  ASSERT_TRUE(state.admit(kID, kSelf, std::string(kPeer)));
  const WorkshopState::Closed closed = state.close(kSelf);
  EXPECT_EQ(closed.participants, std::vector<std::string>{std::string(kPeer)});
  EXPECT_FALSE(state.admit(kID, kSelf, std::string(kPeer))) << "a late acceptance joins nothing";
  EXPECT_FALSE(state.preview(kSelf, 4, "", 0, false));
}

}  // namespace
}  // namespace vrel::engine
