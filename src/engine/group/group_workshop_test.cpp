// The keyboard workshop while a group runs: the controller's workshop reaches its members
// alone, a member cannot take the controller's keyboard over, and the capture of a key goes through the
// group's key road and ends with the group.
#include <gtest/gtest.h>

#include "engine/group/group_of_three_test_support.h"
#include "engine/workshop/workshop_texts.h"
#include "lanline/tls_loopback.h"
#include "win/constants.h"

namespace vrel::engine {
namespace {

using testing::GroupOfThree;
using testing::named;
using testing::nameOf;
using testing::textOf;
using testing::uiCommand;

constexpr uint16_t kKeyA = 4;

class GroupWorkshop : public GroupOfThree {
 protected:
  // Alpha's workshop, once both members joined it; its id.
  std::string openOnAlpha() {
    const size_t from = mark(alpha());
    EXPECT_TRUE(alpha().engine->Handle(uiCommand("keyboard_open")));
    std::string id;
    for (Node* member : {&beta(), &gamma()}) {
      const int joined = alpha().log.waitFor(
          [id = member->id](const Event& e) {
            return nameOf(e) == "keyboard_device" && ev::find(e, "workshop_id") != nullptr &&
                   ev::find(e, "device")->find("id")->asString() != nullptr &&
                   *ev::find(e, "device")->find("id")->asString() == id;
          },
          10s, from);
      EXPECT_GE(joined, 0) << member->name << " never joined";
      if (joined >= 0) id = textOf(alpha().log.events()[joined], "workshop_id");
    }
    return id;
  }
  // Pushes alpha's pointer out through its right edge onto beta.
  void pointerOnBeta() {
    const size_t from = mark(alpha());
    const size_t fromBeta = mark(beta());
    win::Desktop& here = *desktops[0];
    ASSERT_TRUE(here.setCursorPos(1900, 540));
    ASSERT_TRUE(here.driver().moveBy(0, 0));
    ASSERT_TRUE(here.driver().moveBy(30, 0));
    ASSERT_GE(alpha().log.waitFor(
                  [id = beta().id](const Event& e) {
                    return nameOf(e) == "session" && textOf(e, "state") == "remote_active" && textOf(e, "peer_id") == id;
                  },
                  10s, from),
              0);
    ASSERT_GE(beta().log.waitFor([](const Event& e) { return textOf(e, "state") == "remote_active"; }, 10s, fromBeta),
              0);
  }
  void typeOnAlpha(char key, bool repeat = false) {
    ASSERT_TRUE(desktops[0]->driver().keyVk(key, true));
    if (repeat) {
      ASSERT_TRUE(desktops[0]->driver().keyVk(key, true));  // auto-repeat
    }
    ASSERT_TRUE(desktops[0]->driver().keyVk(key, false));
  }
  // The keys injected on beta, as scan codes and whether each went down, once `count` came.
  std::vector<std::pair<uint16_t, bool>> keysOnBeta(size_t count) {
    auto keys = [&] {
      std::vector<std::pair<uint16_t, bool>> out;
      for (const win::InjectedRecord& r : desktops[1]->driver().injected()) {
        if (r.input.type == win::INPUT_KEYBOARD) {
          out.emplace_back(r.input.ki.wScan, (r.input.ki.dwFlags & win::KEYEVENTF_KEYUP) == 0);
        }
      }
      return out;
    };
    for (int i = 0; i < 200 && keys().size() < count; ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(200ms);  // room for one more, which must not come
    return keys();
  }
  static Command capture(int64_t layer) {
    Command c = uiCommand("keyboard_capture");
    c.Capture = true;
    c.KeyLayer = layer;
    return c;
  }
};

TEST_F(GroupWorkshop, AMemberCannotTakeTheControllersKeyboardOver) {
  start();
  // A computer paired with alpha and on the network, first by name, but outside the group.
  const identity::Identity outsider = lanline::testing::makeIdentity("Aaa");
  ASSERT_TRUE(alpha().engine->store().PutPair(testing::pairOf(outsider)));
  testing::announceNode(outsider, testing::freeTcpPort("127.0.0.2"), alphaDiscoveryPort);
  ASSERT_GE(alpha().log.waitFor(testing::peerFound(outsider.ID)), 0);
  startGroup();
  const size_t opened = mark(alpha());
  const std::string id = openOnAlpha();
  ASSERT_FALSE(id.empty());
  // The group's workshop asks its members alone.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(alpha().log.waitFor(named("keyboard_unavailable"), 0ms, opened), 0);
  const uint64_t revision = alpha().engine->store().Configuration().DeviceKeyboard.Revision;

  // Beta opens a workshop of its own: alpha stays out of it and keeps its own.
  const size_t fromAlpha = mark(alpha());
  const size_t fromBeta = mark(beta());
  ASSERT_TRUE(beta().engine->Handle(uiCommand("keyboard_open")));
  const int unavailable = beta().log.waitFor(named("keyboard_unavailable"), 10s, fromBeta);
  ASSERT_GE(unavailable, 0);
  EXPECT_EQ(textOf(beta().log.events()[unavailable], "peer_id"), alpha().id);
  EXPECT_LT(alpha().log.waitFor(named("keyboard_workshop"), 0ms, fromAlpha), 0) << "alpha joined beta's workshop";

  // Whatever a member asks as the owner of a workshop is refused with the reason; leaving one
  // is not.
  auto data = [](const KeyboardPacket& p) { return json::encode(p).value(); };
  KeyboardDevice betaKeyboard = beta().engine->localKeyboard();
  betaKeyboard.KeyboardRetention = betaKeyboard.TextKeyIdentity = false;
  const std::string other(32, 'e');
  struct Case {
    std::string type;
    std::string data;
    std::string_view reason;
  };
  const Case cases[] = {
      {"keyboard_open", data({.Workshop = other, .Device = betaKeyboard}), kRefuseGroupController},
      {"keyboard_apply", data({.Workshop = other, .Profile = keymap::DeviceProfile{}}), kRefuseGroupController},
      {"keyboard_preview", data({.Workshop = other, .Usage = kKeyA, .Sequence = 1}), kRefuseGroupController},
      {"keyboard_close", data({.Workshop = other}), kRefuseWorkshopGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const command::Response answer =
        alpha().engine->handleKeyboardRemote(beta().id, command::Request{.Data = c.data, .Type = c.type});
    EXPECT_EQ(answer, (command::Response{.Reason = std::string(c.reason)}));
  }
  EXPECT_EQ(alpha().engine->store().Configuration().DeviceKeyboard.Revision, revision);

  // Alpha's workshop still reaches the member that stayed in it.
  const size_t fromGamma = mark(gamma());
  Command preview = uiCommand("keyboard_preview");
  preview.KeyUsage = kKeyA;
  ASSERT_TRUE(alpha().engine->Handle(preview));
  const int shown = gamma().log.waitFor(named("keyboard_preview"), 10s, fromGamma);
  ASSERT_GE(shown, 0);
  EXPECT_EQ(textOf(gamma().log.events()[shown], "workshop_id"), id);
}

TEST_F(GroupWorkshop, ACaptureTakesOneKeyOfTheGroupAndEndsWithTheGroup) {
  start();
  startGroup();
  const std::string id = openOnAlpha();
  ASSERT_FALSE(id.empty());
  pointerOnBeta();

  ASSERT_TRUE(alpha().engine->Handle(capture(1)));
  desktops[1]->driver().clearInjected();
  const size_t fromBeta = mark(beta());
  typeOnAlpha('A', true);
  typeOnAlpha('B');
  const int preview = beta().log.waitFor(named("keyboard_preview"), 10s, fromBeta);
  ASSERT_GE(preview, 0);
  const Event shown = beta().log.events()[preview];
  EXPECT_EQ(ev::find(shown, "key_usage")->asNumber(), kKeyA);
  EXPECT_EQ(ev::find(shown, "key_layer")->asNumber(), 1);
  EXPECT_EQ(textOf(shown, "workshop_id"), id);
  // The captured key, its repeat and its release stayed here; the next key went on.
  const auto passed = keysOnBeta(2);
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_TRUE(passed[0].second);
  EXPECT_EQ(passed[1], std::pair(passed[0].first, false));

  // A capture armed when the group stops ends with it: after a new start, the first key is typed.
  ASSERT_TRUE(alpha().engine->Handle(capture(0)));
  const size_t fromMembers[] = {mark(beta()), mark(gamma())};
  ASSERT_TRUE(alpha().engine->Handle(uiCommand("stop")));
  ASSERT_TRUE(alpha().engine->waitInputWorkers(20s));
  ASSERT_GE(beta().log.waitFor(testing::isIdle, 10s, fromMembers[0]), 0);
  ASSERT_GE(gamma().log.waitFor(testing::isIdle, 10s, fromMembers[1]), 0);
  startGroup();
  pointerOnBeta();
  desktops[1]->driver().clearInjected();
  const size_t fromAlpha = mark(alpha());
  typeOnAlpha('A');
  const auto typed = keysOnBeta(2);
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_NE(typed[0].first, passed[0].first) << "not the key typed after the capture";
  EXPECT_EQ(typed, (std::vector<std::pair<uint16_t, bool>>{{typed[0].first, true}, {typed[0].first, false}}));
  EXPECT_LT(alpha().log.waitFor(named("keyboard_preview"), 0ms, fromAlpha), 0) << "the key was captured";
}

}  // namespace
}  // namespace vrel::engine
