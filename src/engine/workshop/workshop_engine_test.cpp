// The keyboard workshop between two paired engines over real TLS: alpha on 127.0.0.1 owns the
// workshop, beta on 127.0.0.2 takes part. Each workshop runs on its own manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "engine/core/paired_engines_test_support.h"
#include "engine/sessions/session_slot.h"
#include "engine/workshop/workshop_texts.h"
#include "keymap/keymap_json.h"
#include "lanline/tls_loopback.h"
#include "store/keyboard_library.h"
#include "win/constants.h"
#include "win/driver.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::textOf;

constexpr uint16_t kKeyA = 4;
constexpr uint16_t kKeyQ = 20;

// A member of an event, one level down when `inner` is given.
std::string textAt(const Event& e, std::string_view key, std::string_view inner = {}) {
  const json::Value* v = ev::find(e, key);
  if (v != nullptr && !inner.empty()) v = v->find(inner);
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}
std::optional<double> numberAt(const Event& e, std::string_view key) {
  const json::Value* v = ev::find(e, key);
  return v != nullptr ? v->asNumber() : std::nullopt;
}
std::optional<bool> flagAt(const Event& e, std::string_view key) {
  const json::Value* v = ev::find(e, key);
  return v != nullptr ? v->asBool() : std::nullopt;
}
KeyboardDevice deviceAt(const Event& e) {
  const json::Value* v = ev::find(e, "device");
  if (v == nullptr) return {};
  KeyboardDevice d;
  EXPECT_TRUE(decodeJson(*v, json::kStrict, d));
  return d;
}
std::function<bool(const Event&)> keyboardDevice(std::string id, std::string_view with = {}) {
  return [id, with](const Event& e) {
    return nameOf(e) == "keyboard_device" && textAt(e, "device", "id") == id && (with.empty() || ev::find(e, with));
  };
}

Command keyboardCommand(std::string name, std::optional<keymap::DeviceProfile> profile = std::nullopt,
                        std::string peer = {}) {
  Command c;
  c.Command = std::move(name);
  c.Profile = std::move(profile);
  c.PeerID = std::move(peer);
  return c;
}
Command previewCommand(uint16_t usage, std::string label = {}, int64_t layer = 0, bool observe = false) {
  Command c = keyboardCommand("keyboard_preview");
  c.KeyUsage = usage;
  c.KeyLabel = std::move(label);
  c.KeyLayer = layer;
  c.KeyObserve = observe;
  return c;
}
Command captureCommand(std::optional<bool> on, int64_t layer = 0) {
  Command c = keyboardCommand("keyboard_capture");
  c.Capture = on;
  c.KeyLayer = layer;
  return c;
}

keymap::DeviceProfile profileAt(uint64_t revision, std::string normalOfQ) {
  keymap::DeviceProfile p;
  p.Revision = revision;
  p.Layout[kKeyQ].Normal = std::move(normalOfQ);
  p.Bindings[kKeyA].Normal = "a";
  return p;
}

command::Request keyboardRequestOf(std::string type, std::string data) {
  return command::Request{.Data = std::move(data), .Type = std::move(type)};
}

class WorkshopEngines : public testing::PairedEngines {
 protected:
  void startBoth(const std::function<void(Config&, Config&)>& more = {}) {
    start([&](Config& a, Config& b) {
      a.testWorkshopClock = &clockA;
      b.testWorkshopClock = &clockB;
      if (more) more(a, b);
    });
  }
  // Both session slots say that alpha drives beta.
  void share() {
    ASSERT_TRUE(alpha->reserveSessionWithReason(kRoleSource, idB, "beta").has_value());
    ASSERT_TRUE(beta->reserveSessionWithReason(kRoleTarget, idA, "alpha").has_value());
  }
  // Opens alpha's workshop and waits until beta joined it; its id.
  std::string openWithBeta() {
    const size_t fromA = logA.events().size();
    const size_t fromB = logB.events().size();
    EXPECT_TRUE(alpha->Handle(keyboardCommand("keyboard_open")));
    const int joined = logA.waitFor(keyboardDevice(idB, "workshop_id"), 10s, fromA);
    EXPECT_GE(joined, 0) << "beta never joined";
    EXPECT_GE(logB.waitFor(named("keyboard_workshop"), 10s, fromB), 0);
    return joined < 0 ? std::string() : textOf(logA.events()[joined], "workshop_id");
  }
  std::vector<Event> eventsNamed(EventLog& log, std::string_view name, size_t from) {
    std::vector<Event> out;
    auto all = log.events();
    for (size_t i = from; i < all.size(); ++i) {
      if (nameOf(all[i]) == name) out.push_back(all[i]);
    }
    return out;
  }

  ManualClock clockA, clockB;
};

TEST_F(WorkshopEngines, OwnerOpensAndPeersThatShareJoinWithTheirKeyboards) {
  startBoth();
  share();
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();
  const std::string id = openWithBeta();

  ASSERT_EQ(id.size(), 32u);
  EXPECT_TRUE(std::ranges::all_of(id, [](char c) { return std::isxdigit(c) && !std::isupper(c); })) << id;
  const std::vector<Event> opened = eventsNamed(logA, "keyboard_workshop", fromA);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(textOf(opened[0], "workshop_id"), id);
  EXPECT_EQ(textAt(opened[0], "owner", "id"), idA);
  const json::Value* devices = ev::find(opened[0], "devices");
  ASSERT_TRUE(devices != nullptr && devices->asArray() != nullptr && devices->asArray()->size() == 1);
  EXPECT_EQ(*devices->asArray()->front().find("id")->asString(), idA);

  const std::vector<Event> joined = eventsNamed(logB, "keyboard_workshop", fromB);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(textOf(joined[0], "workshop_id"), id);
  EXPECT_EQ(textAt(joined[0], "owner", "id"), idA);
  EXPECT_EQ(textAt(joined[0], "owner", "keyboard_retention"), "") << "a request carries no capabilities";
  EXPECT_EQ(*ev::find(joined[0], "devices")->asArray()->front().find("id")->asString(), idB);

  // Each side keeps the other's keyboard; the owner learnt the participant's capabilities.
  ASSERT_TRUE(alpha->remoteKeyboard(idB));
  EXPECT_TRUE(alpha->remoteKeyboard(idB)->TextKeyIdentity);
  ASSERT_TRUE(beta->remoteKeyboard(idA));
  EXPECT_FALSE(beta->remoteKeyboard(idA)->TextKeyIdentity);
}

TEST_F(WorkshopEngines, AnInvitedPeerThatRefusesIsUnavailable) {
  startBoth();
  struct Case {
    std::string name;
    bool sharing;
    bool remoteControl;
  };
  const Case cases[] = {{"no session with the owner", false, true}, {"remote control off", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sharing) share();
    changeSettings(*beta, [&](store::Configuration& s) { s.AllowRemoteControl = c.remoteControl; });
    const size_t fromA = logA.events().size();
    const size_t fromB = logB.events().size();
    ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_open")));
    const int refused = logA.waitFor(named("keyboard_unavailable"), 10s, fromA);
    ASSERT_GE(refused, 0);
    EXPECT_EQ(textOf(logA.events()[refused], "peer_id"), idB);
    EXPECT_EQ(textOf(logA.events()[refused], "message"), kMsgKeyboardUnavailable);
    EXPECT_TRUE(eventsNamed(logB, "keyboard_workshop", fromB).empty());
    EXPECT_TRUE(eventsNamed(logA, "keyboard_device", fromA).empty());
  }
}

TEST_F(WorkshopEngines, InvitesTheFirstEightDiscoveredPairsInNameOrder) {
  startBoth();
  // Nine discovered computers that nobody answers for, and one that is paired but not seen.
  const int deadPort = testing::freeTcpPort("127.0.0.2");
  std::vector<identity::Identity> others;
  for (int i = 0; i <= 9; ++i) others.push_back(lanline::testing::makeIdentity("Poste " + std::to_string(i)));
  for (int i = 0; i <= 9; ++i) {
    ASSERT_TRUE(alpha->store().PutPair(testing::pairOf(others[i])));
    if (i == 0) continue;
    const size_t from = logA.events().size();
    testing::announceNode(others[i], deadPort, discoveryPort);
    ASSERT_GE(logA.waitFor(testing::peerFound(others[i].ID), 10s, from), 0);
  }
  const size_t fromA = logA.events().size();
  ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_open")));

  std::set<std::string> expected;
  for (int i = 1; i <= 8; ++i) expected.insert(others[i].ID);
  auto unavailable = [&] {
    std::set<std::string> ids;
    for (const Event& e : eventsNamed(logA, "keyboard_unavailable", fromA)) ids.insert(textOf(e, "peer_id"));
    return ids;
  };
  for (int i = 0; i < 200 && unavailable().size() < expected.size(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);  // room for a ninth, which must not come
  EXPECT_EQ(unavailable(), expected) << "beta and Poste 9 come later by name; Poste 0 is not discovered";
}

TEST_F(WorkshopEngines, PreviewsReachEveryParticipantWithTheirSequence) {
  startBoth();
  // On alpha the key at Q prints "a": its logical usage is A.
  changeSettings(*alpha, [](store::Configuration& s) { s.DeviceKeyboard = profileAt(0, "a"); });
  share();
  const std::string id = openWithBeta();
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();

  ASSERT_TRUE(alpha->Handle(previewCommand(kKeyQ, "A", 1, true)));
  ASSERT_TRUE(alpha->Handle(previewCommand(kKeyA, "", 3, false)));

  ASSERT_GE(logB.waitFor([&](const Event& e) { return nameOf(e) == "keyboard_preview" && numberAt(e, "key_layer") == 3; },
                         10s, fromB),
            0);
  std::vector<Event> shown = eventsNamed(logA, "keyboard_preview", fromA);
  ASSERT_EQ(shown.size(), 2u);
  const Event expectedFirst{{"event", ev::text("keyboard_preview")}, {"key_observe", ev::flag(true)},
                            {"key_usage", ev::integer(kKeyA)},       {"key_label", ev::text("A")},
                            {"key_layer", ev::integer(1)},           {"workshop_id", ev::text(id)}};
  EXPECT_EQ(shown[0], expectedFirst);
  EXPECT_EQ(numberAt(shown[1], "key_usage"), kKeyQ);
  // Beta shows the same; the two tasks may deliver in either order, and beta drops a preview
  // older than one it already showed.
  const std::vector<Event> seen = eventsNamed(logB, "keyboard_preview", fromB);
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen.back(), shown.back());
  if (seen.size() == 2) {
    EXPECT_EQ(seen.front(), shown.front());
  }
}

TEST_F(WorkshopEngines, CaptureTakesOneKeyOfTheSessionAndPreviewsIt) {
  startBoth();
  ASSERT_TRUE(alpha->Handle(testing::uiCommand("start", idB, "local", "right")));
  auto connected = [](std::string role) {
    return [role](const Event& e) {
      return nameOf(e) == "session" && textOf(e, "role") == role && textOf(e, "state") == "connected_local";
    };
  };
  ASSERT_GE(logA.waitFor(connected("source"), 10s), 0);
  ASSERT_GE(logB.waitFor(connected("target"), 10s), 0);
  const std::string id = openWithBeta();

  // The pointer crosses to beta, so keys go there.
  win::Driver& driver = alphaDesktop->driver();
  ASSERT_TRUE(alphaDesktop->setCursorPos(1915, 540));
  ASSERT_TRUE(driver.moveBy(10, 0));
  ASSERT_GE(logB.waitFor([](const Event& e) { return textOf(e, "state") == "remote_active"; }, 5s), 0);
  ASSERT_TRUE(alpha->Handle(captureCommand(true, 2)));
  betaDesktop->driver().clearInjected();
  const size_t fromB = logB.events().size();

  ASSERT_TRUE(driver.keyVk('A', true));
  ASSERT_TRUE(driver.keyVk('A', true));  // auto-repeat
  ASSERT_TRUE(driver.keyVk('A', false));
  ASSERT_TRUE(driver.keyVk('B', true));
  ASSERT_TRUE(driver.keyVk('B', false));

  const int preview = logB.waitFor(named("keyboard_preview"), 10s, fromB);
  ASSERT_GE(preview, 0);
  EXPECT_EQ(numberAt(logB.events()[preview], "key_usage"), kKeyA);
  EXPECT_EQ(numberAt(logB.events()[preview], "key_layer"), 2);
  EXPECT_EQ(flagAt(logB.events()[preview], "key_observe"), false);
  EXPECT_EQ(textOf(logB.events()[preview], "workshop_id"), id);

  // Only B reached beta: its press and its release.
  auto keys = [&] {
    std::vector<std::pair<uint16_t, bool>> out;
    for (const win::InjectedRecord& r : betaDesktop->driver().injected()) {
      if (r.input.type == win::INPUT_KEYBOARD) {
        out.emplace_back(r.input.ki.wVk, (r.input.ki.dwFlags & win::KEYEVENTF_KEYUP) == 0);
      }
    }
    return out;
  };
  for (int i = 0; i < 100 && keys().size() < 2; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(200ms);
  const auto injected = keys();
  ASSERT_EQ(injected.size(), 2u);
  EXPECT_TRUE(injected[0].second);
  EXPECT_FALSE(injected[1].second);
  ASSERT_TRUE(alpha->Handle(testing::uiCommand("stop")));
}

TEST_F(WorkshopEngines, RemoteApplySavesOnTheParticipantAtTheRevisionItWasEditedFrom) {
  startBoth();
  share();
  openWithBeta();
  size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();

  ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_apply", profileAt(0, "a"), idB)));
  const int saved = logA.waitFor(keyboardDevice(idB, "saved"), 10s, fromA);
  ASSERT_GE(saved, 0);
  EXPECT_EQ(flagAt(logA.events()[saved], "saved"), true);
  EXPECT_EQ(deviceAt(logA.events()[saved]).Profile, profileAt(1, "a"));
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard, profileAt(1, "a"));
  const int own = logB.waitFor(keyboardDevice(idB, "saved"), 1s, fromB);
  ASSERT_GE(own, 0);
  EXPECT_EQ(flagAt(logB.events()[own], "saved"), true);
  // Beta pushes its new profile to alpha, which knows its keyboard.
  EXPECT_GE(logA.waitFor([&](const Event& e) { return keyboardDevice(idB)(e) && !ev::find(e, "saved") &&
                                                      !ev::find(e, "workshop_id"); }, 10s, fromA),
            0);
  EXPECT_EQ(alpha->remoteKeyboard(idB)->Profile.Revision, 1u);

  // An edit of revision 0 again comes too late.
  fromA = logA.events().size();
  ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_apply", profileAt(0, "b"), idB)));
  const int failed = logA.waitFor(named("keyboard_save_failed"), 10s, fromA);
  ASSERT_GE(failed, 0);
  EXPECT_EQ(textOf(logA.events()[failed], "peer_id"), idB);
  EXPECT_EQ(textOf(logA.events()[failed], "message"), kErrKeyboardChanged);
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard.Revision, 1u);

  // Once beta stopped sharing, its refusal reaches the owner too.
  beta->stopSession("test");
  fromA = logA.events().size();
  ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_apply", profileAt(1, "b"), idB)));
  const int refused = logA.waitFor(named("keyboard_save_failed"), 10s, fromA);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(textOf(logA.events()[refused], "message"), kRefuseNotSharing);
}

TEST_F(WorkshopEngines, LocalSavesStoreTheProfileAndTellThePeersThatAskedForIt) {
  startBoth();
  share();
  // Alpha asked for beta's keyboard, so beta tells it of every change.
  ASSERT_TRUE(alpha->fetchKeyboardContext(Context::background(), idB));
  size_t fromA = logA.events().size();
  size_t fromB = logB.events().size();

  // The stored layout again: nothing to save or tell.
  ASSERT_TRUE(beta->Handle(keyboardCommand("keyboard_layout", keymap::DeviceProfile{})));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(eventsNamed(logB, "keyboard_device", fromB).empty());
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard.Revision, 0u);

  // Another layout: the bindings stay, the revision goes up, alpha hears of it.
  changeSettings(*beta, [](store::Configuration& s) { s.DeviceKeyboard.Bindings[kKeyA].Normal = "z"; });
  ASSERT_TRUE(beta->Handle(keyboardCommand("keyboard_layout", profileAt(7, "a"))));
  keymap::DeviceProfile expected = profileAt(1, "a");
  expected.Bindings[kKeyA].Normal = "z";
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard, expected);
  const int layoutSaved = logB.waitFor(keyboardDevice(idB, "saved"), 1s, fromB);
  ASSERT_GE(layoutSaved, 0);
  EXPECT_EQ(flagAt(logB.events()[layoutSaved], "saved"), false);
  EXPECT_GE(logB.waitFor(named("snapshot"), 1s, static_cast<size_t>(layoutSaved)), 0);
  const int heard = logA.waitFor(keyboardDevice(idB), 10s, fromA);
  ASSERT_GE(heard, 0);
  EXPECT_EQ(deviceAt(logA.events()[heard]).Profile, expected);
  EXPECT_EQ(alpha->remoteKeyboard(idB)->Profile, expected);

  // A full save must start from the stored revision.
  fromA = logA.events().size();
  fromB = logB.events().size();
  auto stale = beta->Handle(keyboardCommand("keyboard_apply", profileAt(0, "q")));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), kErrKeyboardChanged);
  ASSERT_TRUE(beta->Handle(keyboardCommand("keyboard_apply", profileAt(1, "q"), idB)));
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard, profileAt(2, "q"));
  const int fullSaved = logB.waitFor(keyboardDevice(idB, "saved"), 1s, fromB);
  ASSERT_GE(fullSaved, 0);
  EXPECT_EQ(flagAt(logB.events()[fullSaved], "saved"), true);
  ASSERT_GE(logA.waitFor(keyboardDevice(idB), 10s, fromA), 0);
  EXPECT_EQ(alpha->remoteKeyboard(idB)->Profile.Revision, 2u);
}

TEST_F(WorkshopEngines, ClosingTellsEveryParticipant) {
  startBoth();
  share();
  const std::string id = openWithBeta();
  const size_t fromA = logA.events().size();
  const size_t fromB = logB.events().size();

  ASSERT_TRUE(alpha->Handle(keyboardCommand("keyboard_close")));
  const int closed = logB.waitFor(named("keyboard_closed"), 10s, fromB);
  ASSERT_GE(closed, 0);
  EXPECT_EQ(textOf(logB.events()[closed], "workshop_id"), id);
  EXPECT_TRUE(eventsNamed(logA, "keyboard_closed", fromA).empty());
  auto preview = alpha->Handle(previewCommand(kKeyA));
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().text(), kErrWorkshopClosed);

  // The participant's workshop is gone as well.
  auto packet = json::encode(KeyboardPacket{.Workshop = id, .Usage = kKeyA, .Sequence = 9});
  ASSERT_TRUE(packet);
  EXPECT_EQ(beta->handleKeyboardRemote(idA, keyboardRequestOf("keyboard_preview", *packet)).Reason,
            kRefuseWorkshopGone);
}

TEST_F(WorkshopEngines, ExpiresTwoHoursAfterOpeningOnEachSide) {
  startBoth();
  share();
  const std::string id = openWithBeta();
  ASSERT_TRUE(alpha->Handle(previewCommand(kKeyA)));

  clockA.advance(kWorkshopLifetime);
  struct Case {
    std::string name;
    Command command;
    std::string_view error;
  };
  const Case cases[] = {
      {"preview", previewCommand(kKeyA), kErrWorkshopClosed},
      {"apply to the participant", keyboardCommand("keyboard_apply", profileAt(0, "a"), idB), kErrReopenWorkshop},
      {"capture", captureCommand(true), kErrNotMainKeyboard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = alpha->Handle(c.command);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }

  auto packet = json::encode(KeyboardPacket{.Workshop = id, .Usage = kKeyA, .Sequence = 50});
  ASSERT_TRUE(packet);
  const command::Request preview = keyboardRequestOf("keyboard_preview", *packet);
  clockB.advance(kWorkshopLifetime - 1ms);
  EXPECT_TRUE(beta->handleKeyboardRemote(idA, preview).Accepted);
  clockB.advance(1ms);
  EXPECT_EQ(beta->handleKeyboardRemote(idA, preview).Reason, kRefuseWorkshopGone);
}

TEST_F(WorkshopEngines, CommandErrors) {
  startBoth();
  keymap::DeviceProfile badBinding;
  badBinding.Bindings[kKeyA].Usage = 2;
  keymap::DeviceProfile badLegend;
  badLegend.Layout[kKeyA].Label = "abcdefghijklmnopq";
  Command tab = previewCommand(kKeyA, "a\tb");
  struct Case {
    std::string name;
    Command command;
    std::string_view error;
  };
  const Case cases[] = {
      {"apply without a profile", keyboardCommand("keyboard_apply"), kErrProfileMissing},
      {"library without a profile", keyboardCommand("keyboard_library"), kErrProfileMissing},
      {"layout without a profile", keyboardCommand("keyboard_layout"), kErrLayoutMissing},
      {"apply of an invalid profile", keyboardCommand("keyboard_apply", badBinding, idB), keymap::kErrBinding},
      {"layout of an invalid profile", keyboardCommand("keyboard_layout", badLegend), keymap::kErrLegend},
      {"apply to a computer outside the workshop", keyboardCommand("keyboard_apply", profileAt(0, "a"), idB),
       kErrReopenWorkshop},
      {"apply of an old revision here", keyboardCommand("keyboard_apply", profileAt(3, "a")), kErrKeyboardChanged},
      {"apply under this node's id in capitals", keyboardCommand("keyboard_apply", profileAt(3, "a"), [&] {
         std::string upper = idA;
         std::ranges::transform(upper, upper.begin(), ::toupper);
         return upper;
       }()), kErrKeyboardChanged},
      {"preview of key 3", previewCommand(3), kErrPreviewKey},
      {"preview of key 232", previewCommand(232), kErrPreviewKey},
      {"preview on layer 4", previewCommand(kKeyA, "", 4), kErrPreviewKey},
      {"preview with a tab in the label", tab, kErrPreviewKey},
      {"preview without a workshop", previewCommand(kKeyA, "a", 3), kErrWorkshopClosed},
      {"capture on layer 4", captureCommand(true, 4), kErrCaptureLayer},
      {"capture on layer -1", captureCommand(true, -1), kErrCaptureLayer},
      {"capture without a workshop", captureCommand(true, 2), kErrNotMainKeyboard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = alpha->Handle(c.command);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
  EXPECT_TRUE(alpha->Handle(captureCommand(false, 9))) << "disarming checks nothing";
  EXPECT_TRUE(alpha->Handle(captureCommand(std::nullopt)));
  EXPECT_TRUE(alpha->Handle(keyboardCommand("keyboard_close"))) << "closing nothing";
  EXPECT_EQ(alpha->handleKeyboardCommand(keyboardCommand("keyboard_rename")).error().text(),
            kErrUnknownKeyboardCommand);
  EXPECT_EQ(alpha->store().Configuration().DeviceKeyboard.Revision, 0u);
}

TEST_F(WorkshopEngines, PeerRequestsAreCheckedInOrder) {
  startBoth();
  share();
  const std::string id(32, 'e');
  KeyboardDevice alphaKeyboard = alpha->localKeyboard();
  alphaKeyboard.KeyboardRetention = alphaKeyboard.TextKeyIdentity = false;
  auto data = [](const KeyboardPacket& p) { return json::encode(p).value(); };
  const std::string alphaDevice = data({.Device = alphaKeyboard});
  KeyboardDevice impostor = alphaKeyboard;
  impostor.ID = idB;
  struct Case {
    std::string name;
    std::string peer;
    bool remoteControl;
    command::Request request;
    command::Response expected;
  };
  auto no = [](std::string_view reason) { return command::Response{.Reason = std::string(reason)}; };
  const command::Response yes{.Accepted = true};
  // In this order: each case sees the workshop that the cases before it left.
  const std::vector<Case> cases = {
      {"a peer without a session", std::string(32, 'c'), true, {.Type = "keyboard_info"}, no(kRefuseNotSharing)},
      {"a push with remote control off", idA, false, keyboardRequestOf("keyboard_profile", alphaDevice),
       no(kRefuseRemoteSettingsOff)},
      {"close passes with remote control off", idA, false, keyboardRequestOf("keyboard_close", "{}"),
       no(kRefuseWorkshopGone)},
      {"data that is no packet", idA, true, keyboardRequestOf("keyboard_open", "42"), no(kRefuseKeyboardPacket)},
      {"a member the packet lacks", idA, true, keyboardRequestOf("keyboard_open", R"({"owner":"x"})"),
       no(kRefuseKeyboardPacket)},
      {"a member in capitals", idA, true, keyboardRequestOf("keyboard_open", R"({"WORKSHOP_ID":"x"})"),
       no(kRefuseKeyboardPacket)},
      {"a layer as a text", idA, true, keyboardRequestOf("keyboard_preview", R"({"key_layer":"1"})"),
       no(kRefuseKeyboardPacket)},
      {"no data", idA, true, keyboardRequestOf("keyboard_close", ""), no(kRefuseKeyboardPacket)},
      {"a workshop id of 33", idA, true, keyboardRequestOf("keyboard_open", data({.Workshop = std::string(33, 'e')})),
       no(kRefuseKeyboardParameters)},
      {"layer 4", idA, true, keyboardRequestOf("keyboard_preview", data({.Layer = 4})), no(kRefuseKeyboardParameters)},
      {"layer -1", idA, true, keyboardRequestOf("keyboard_preview", data({.Layer = -1})),
       no(kRefuseKeyboardParameters)},
      {"a label with a line feed", idA, true, keyboardRequestOf("keyboard_preview", data({.Label = "a\n"})),
       no(kRefuseKeyboardParameters)},
      {"a push without a device", idA, true, keyboardRequestOf("keyboard_profile", "{}"), no(kRefuseProfileAbsent)},
      {"a push of another computer's keyboard", idA, true,
       keyboardRequestOf("keyboard_profile", data({.Device = impostor})), no(kErrKeyboardIdentity)},
      {"a workshop id of 31", idA, true,
       keyboardRequestOf("keyboard_open", data({.Workshop = std::string(31, 'e'), .Device = alphaKeyboard})),
       no(kRefuseRemoteSettingsOff)},
      {"an invitation without a device", idA, true, keyboardRequestOf("keyboard_open", data({.Workshop = id})),
       no(kRefuseRemoteSettingsOff)},
      {"a preview before joining", idA, true,
       keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = kKeyA, .Sequence = 1})),
       no(kRefuseWorkshopGone)},
      {"the invitation", idA, true, keyboardRequestOf("keyboard_open", data({.Workshop = id, .Device = alphaKeyboard})),
       {.Data = json::encode(beta->localKeyboard()).value(), .Accepted = true}},
      {"an apply without a profile", idA, true, keyboardRequestOf("keyboard_apply", data({.Workshop = id})),
       no(kRefuseProfileAbsent)},
      {"an apply of another workshop", idA, true,
       keyboardRequestOf("keyboard_apply", data({.Workshop = std::string(32, 'f'), .Profile = profileAt(0, "a")})),
       no(kRefuseWorkshopGone)},
      {"preview 7", idA, true, keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = kKeyA, .Sequence = 7})),
       yes},
      {"preview 5 after 7", idA, true,
       keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = kKeyA, .Sequence = 5})),
       no(kRefuseWorkshopGone)},
      {"preview 7 again", idA, true,
       keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = kKeyA, .Sequence = 7})),
       no(kRefuseWorkshopGone)},
      {"preview of key 3", idA, true,
       keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = 3, .Sequence = 8})), no(kRefuseWorkshopGone)},
      {"an unknown request", idA, true, keyboardRequestOf("keyboard_rename", data({.Workshop = id})),
       no(std::string(kRefuseUnknownKeyboardRequest) + "keyboard_rename")},
      {"an apply with remote control off", idA, false,
       keyboardRequestOf("keyboard_apply", data({.Workshop = id, .Profile = profileAt(0, "a")})),
       no(kRefuseRemoteSettingsOff)},
      {"the owner's close with remote control off", idA, false, keyboardRequestOf("keyboard_close", data({.Workshop = id})),
       yes},
      {"a preview after the close", idA, true,
       keyboardRequestOf("keyboard_preview", data({.Workshop = id, .Usage = kKeyA, .Sequence = 9})),
       no(kRefuseWorkshopGone)},
      {"a push", idA, true, keyboardRequestOf("keyboard_profile", alphaDevice), yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changeSettings(*beta, [&](store::Configuration& s) { s.AllowRemoteControl = c.remoteControl; });
    EXPECT_EQ(beta->handleKeyboardRemote(c.peer, c.request), c.expected);
  }
  // Only what was accepted was shown.
  std::vector<std::string> shown;
  for (const Event& e : logB.events()) {
    const std::string name = nameOf(e);
    if (name.starts_with("keyboard_")) shown.push_back(name);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"keyboard_workshop", "keyboard_preview", "keyboard_closed",
                                             "keyboard_device"}));
  EXPECT_EQ(beta->store().Configuration().DeviceKeyboard.Revision, 0u);
}

TEST_F(WorkshopEngines, LibrarySavesAndReportsEveryOutcome) {
  startBoth();
  auto save = [&](std::string name, std::string device = "poste-1") {
    Command c = keyboardCommand("keyboard_library", profileAt(0, "a"), std::move(device));
    c.ProfileName = std::move(name);
    const size_t from = logA.events().size();
    EXPECT_TRUE(alpha->Handle(c));
    const std::vector<Event> reported = eventsNamed(logA, "keyboard_library", from);
    EXPECT_EQ(reported.size(), 1u);
    return reported.empty() ? Event{} : reported.front();
  };

  const Event named = save("Bureau");
  EXPECT_EQ(textOf(named, "peer_id"), "poste-1");
  EXPECT_EQ(flagAt(named, "named"), true);
  EXPECT_FALSE(ev::find(named, "message"));
  const json::Value* entries = ev::find(named, "entries");
  ASSERT_TRUE(entries != nullptr && entries->asArray() != nullptr);
  ASSERT_EQ(entries->asArray()->size(), 1u);
  EXPECT_EQ(*entries->asArray()->front().find("name")->asString(), "Bureau");

  const Event unnamed = save("");
  EXPECT_EQ(flagAt(unnamed, "named"), false);
  EXPECT_EQ(ev::find(unnamed, "entries")->asArray()->size(), 2u);

  const Event taken = save("BUREAU");
  EXPECT_EQ(flagAt(taken, "named"), true);
  EXPECT_EQ(textOf(taken, "message"), store::kErrSnapshotNameTaken);
  EXPECT_TRUE(ev::find(taken, "entries")->isNull());

  const Event noDevice = save("Autre", "");
  EXPECT_EQ(textOf(noDevice, "message"), store::kErrSnapshotNameTooLong);
}

}  // namespace
}  // namespace vrel::engine
