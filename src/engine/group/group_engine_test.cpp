#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/group/group_layout.h"
#include "engine/group/layout_members.h"
#include "engine/settings/layout_change.h"

namespace vrel::engine {
namespace {

using desktopgrid::Layout;
using desktopgrid::Screen;
using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::textOf;

const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kD(32, 'd');

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// One engine, not running, with B, C and D paired as "B", "C" and "D".
class Group : public testing::OneEngine {
 protected:
  void SetUp() override {
    OneEngine::SetUp();
    local = engine->identity().ID;
    for (const auto& [id, name] : {std::pair{kB, "B"}, {kC, "C"}, {kD, "D"}}) {
      ASSERT_TRUE(engine->store().PutPair(testing::storedPair(id, name, id + id)));
    }
  }

  std::filesystem::path file() const { return root / "poste" / kGroupFileName; }

  Result<void> command(std::string name, std::string peer = "", std::optional<Layout> layout = std::nullopt) {
    Command c;
    c.Command = std::move(name);
    c.PeerID = std::move(peer);
    c.GroupLayout = std::move(layout);
    return engine->Handle(c);
  }

  // The "group" object of the latest snapshot.
  json::Value lastGroupView() {
    const auto events = log.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (nameOf(*it) == "snapshot") return *ev::find(*it, "group");
    }
    ADD_FAILURE() << "no snapshot";
    return {};
  }

  std::string fileFor(const Layout& layout) { return encodeGroupLayout(layout).value(); }

  void setConfig(const std::function<void(store::Configuration&)>& change) {
    store::Configuration c = engine->store().Configuration();
    change(c);
    ASSERT_TRUE(engine->store().SetConfiguration(c));
  }

  std::string local;
};

TEST_F(Group, NoFileShowsNoLayout) {
  engine->emitSnapshot();
  const json::Value view = lastGroupView();
  EXPECT_EQ(*view.find("controller")->asString(), "");
  EXPECT_TRUE(view.find("layout")->isNull());
  EXPECT_EQ(view.find("running")->asBool(), false);
  EXPECT_EQ(*view.find("focus")->asString(), "");
  EXPECT_TRUE(engine->groupLayout().empty());
}

TEST_F(Group, FileReadOnceAndOnlyWhenValid) {
  const std::string overlapping =
      fileFor({{local, "L", 0, 0, 0, 0}, {kB, "B", 0.5, 0, 0, 0}});
  writeAll(file(), overlapping);
  EXPECT_TRUE(engine->groupLayout().empty());
  EXPECT_EQ(readAll(file()), overlapping);

  // Loaded once: a valid file written later is not read.
  writeAll(file(), fileFor({{local, "L", 0, 0, 0, 0}, {kB, "B", 1, 0, 0, 0}}));
  EXPECT_TRUE(engine->groupLayout().empty());
}

TEST_F(Group, StoredLayoutShownInTheSnapshot) {
  const Layout stored = {{local, "L", 0, 0, 0, 0}, {kB, "ancien nom", 1, 0, 0.5, 0}};
  writeAll(file(), fileFor(stored));
  EXPECT_EQ(engine->groupLayout(), stored);
  engine->emitSnapshot();
  EXPECT_EQ(lastGroupView().find("layout")->asArray()->size(), 2u);
}

TEST_F(Group, SavedLayoutWrittenCompactWithCurrentNames) {
  const Layout layout = {{local, "", 0, 0, 0, 0}, {kB, "ancien nom", 1, 0, 0, 0}, {kC, "", 1, 1, 0, 0}};
  ASSERT_TRUE(command("group_config", "", layout));
  EXPECT_EQ(readAll(file()), R"([{"id":")" + local + R"(","name":"poste","x":0,"y":0},{"id":")" + kB +
                                 R"(","name":"B","x":1,"y":0},{"id":")" + kC + R"(","name":"C","x":1,"y":1}])");
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(engine->groupLayout()[1].Name, "B");
  // Sharing stops for the new layout, and a snapshot shows it.
  EXPECT_GE(log.waitFor(named("sharing"), 0ms), 0);
  EXPECT_EQ(lastGroupView().find("layout")->asArray()->size(), 3u);
}

TEST_F(Group, RefusedSavesWriteNothingAndStopNothing) {
  const std::string unknown(32, 'e');
  const store::SharingPlan plan{"local", kB, "right"};
  setConfig([&](store::Configuration& c) { c.LastSharing = plan; });
  struct Case {
    const char* name;
    std::optional<Layout> layout;
    std::string error;
  };
  const Case cases[] = {
      {"no layout", std::nullopt, std::string(desktopgrid::kErrScreenCount)},
      {"overlap", Layout{{local, "", 0, 0, 0, 0}, {kB, "", 0.5, 0, 0, 0}}, std::string(desktopgrid::kErrOverlap)},
      {"without this computer", Layout{{kB, "", 0, 0, 0, 0}}, std::string(desktopgrid::kErrLocalMissing)},
      {"unpaired screen", Layout{{local, "", 0, 0, 0, 0}, {unknown, "", 1, 0, 0, 0}}, std::string(kErrMemberNotPaired)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log.events().size();
    auto saved = command("group_config", "", c.layout);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.error);
    EXPECT_FALSE(std::filesystem::exists(file()));
    const auto events = log.events();
    ASSERT_EQ(events.size(), before + 1);  // the snapshot alone: no "sharing", no "session"
    EXPECT_EQ(nameOf(events.back()), "snapshot");
    EXPECT_EQ(engine->store().Configuration().LastSharing, plan);
  }
}

TEST_F(Group, ClearForgetsTheFileAndTheLayout) {
  ASSERT_TRUE(command("group_clear"));
  EXPECT_TRUE(engine->groupLayout().empty());

  ASSERT_TRUE(command("group_config", "", Layout{{local, "", 0, 0, 0, 0}, {kB, "", 1, 0, 0, 0}}));
  ASSERT_TRUE(std::filesystem::exists(file()));
  ASSERT_TRUE(command("group_clear"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(engine->groupLayout().empty());
  EXPECT_TRUE(lastGroupView().find("layout")->isNull());
}

TEST_F(Group, ClearThatCannotRemoveKeepsTheLayout) {
  const Layout layout = {{local, "poste", 0, 0, 0, 0}, {kB, "B", 1, 0, 0, 0}};
  ASSERT_TRUE(command("group_config", "", layout));
  // A folder in the file's place cannot be removed as a file.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  std::filesystem::create_directory(file() / "inside");
  EXPECT_FALSE(command("group_clear"));
  EXPECT_EQ(engine->groupLayout(), layout);
}

TEST_F(Group, MembershipCommandsRefused) {
  struct Case {
    const char* command;
    std::string peer;
    std::string_view error;
  };
  const Case cases[] = {
      {"layout_add", "", kErrSelectPaired},
      {"layout_add", std::string(32, 'e'), kErrSelectPaired},
      {"layout_remove", std::string(32, 'e'), kErrSelectPaired},
      {"layout_toggle", "", kErrSelectPaired},
      {"layout_add", "LOCAL", kErrLocalStays},
      {"layout_remove", "LOCAL", kErrLocalStays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.peer);
    auto done = command(c.command, c.peer == "LOCAL" ? local : c.peer);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Group, FirstMemberPlacedAtThePreferredEdge) {
  setConfig([](store::Configuration& c) {
    c.PreferredEdge = "bottom";
    c.ScreenLocalScale = 2;
    c.ScreenRemoteScale = 1.5;
  });
  ASSERT_TRUE(command("layout_add", kB));
  // start = (0 + 0.5) * 2 - 0.5 * 1.5
  EXPECT_EQ(engine->groupLayout(), (Layout{{local, "poste", 0, 0, 2, 2}, {kB, "B", 0.25, 2, 1.5, 1.5}}));
  // No plan was remembered, so none is made.
  EXPECT_FALSE(engine->store().Configuration().LastSharing);
}

TEST_F(Group, MembershipFollowsTheRememberedPlan) {
  setConfig([](store::Configuration& c) { c.LastSharing = store::SharingPlan{"local", kB, "right"}; });
  ASSERT_TRUE(command("layout_add", kC));
  EXPECT_EQ(engine->groupLayout(),
            (Layout{{local, "poste", 0, 0, 1, 1}, {kB, "B", 1, 0, 1, 1}, {kC, "C", 2, 0, 0, 0}}));
  EXPECT_EQ(engine->store().Configuration().LastSharing, (store::SharingPlan{"group", "", ""}));

  // Adding a member again changes nothing and stops nothing.
  const size_t before = log.events().size();
  ASSERT_TRUE(command("layout_add", kC));
  EXPECT_EQ(log.events().size(), before);

  ASSERT_TRUE(command("layout_toggle", kC));
  ASSERT_TRUE(command("layout_remove", kB));
  EXPECT_EQ(engine->groupLayout(), (Layout{{local, "poste", 0, 0, 1, 1}}));
  EXPECT_FALSE(engine->store().Configuration().LastSharing);
  ASSERT_TRUE(command("layout_toggle", kD));
  EXPECT_EQ(engine->groupLayout().back().ID, kD);
}

TEST_F(Group, RemovingTheBaseMemberFirstLeavesTheLocalScreen) {
  setConfig([](store::Configuration& c) { c.LastSharing = store::SharingPlan{"remote", kB, "left"}; });
  ASSERT_TRUE(command("layout_remove", kB));
  EXPECT_EQ(readAll(file()), R"([{"id":")" + local + R"(","name":"poste","x":0,"y":0,"width":1,"height":1}])");
  EXPECT_FALSE(engine->store().Configuration().LastSharing);
}

TEST_F(Group, UnpairRewritesTheLayoutOnlyForAMember) {
  ASSERT_TRUE(command("group_config", "", Layout{{local, "", 0, 0, 0, 0}, {kB, "", 1, 0, 0, 0}}));
  // The file is replaced by a rename, so a rewritten file is another inode.
  auto inode = [&] {
    struct stat st{};
    EXPECT_EQ(::stat(file().c_str(), &st), 0);
    return st.st_ino;
  };
  const ino_t written = inode();
  ASSERT_TRUE(command("unpair", kC));
  EXPECT_EQ(inode(), written);
  EXPECT_EQ(engine->groupLayout().size(), 2u);

  ASSERT_TRUE(command("unpair", kB));
  EXPECT_EQ(engine->groupLayout(), (Layout{{local, "poste", 0, 0, 0, 0}}));
  EXPECT_EQ(readAll(file()), fileFor(engine->groupLayout()));
}

TEST(LayoutChange, ArrangementComparedExactly) {
  struct Case {
    const char* name;
    std::function<void(store::Configuration&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](store::Configuration&) {}, false},
      {"mouse scale", [](store::Configuration& c) { c.MouseScale = 2; }, false},
      {"sharing plan", [](store::Configuration& c) { c.LastSharing = store::SharingPlan{"local", kB, "left"}; }, false},
      {"edge", [](store::Configuration& c) { c.PreferredEdge = "left"; }, true},
      {"offset", [](store::Configuration& c) { c.ScreenOffset = 1e-12; }, true},
      {"local scale", [](store::Configuration& c) { c.ScreenLocalScale = 2; }, true},
      {"remote scale", [](store::Configuration& c) { c.ScreenRemoteScale = 0.5; }, true},
      {"not a number", [](store::Configuration& c) { c.ScreenOffset = std::nan(""); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::Configuration previous, current;
    c.change(current);
    if (std::string_view(c.name) == "not a number") previous = current;
    EXPECT_EQ(arrangementChanged(previous, current), c.changed);
  }
}

TEST_F(Group, ArrangementChangeWithoutSharingDoesNothing) {
  store::Configuration previous = engine->store().Configuration(), current = previous;
  current.PreferredEdge = "left";
  const size_t before = log.events().size();
  EXPECT_FALSE(engine->stopSharingAfterLayoutChange(previous, current));
  EXPECT_EQ(log.events().size(), before);
}

TEST_F(Group, ControllerViewShownWhileItsTargetSessionLasts) {
  const Layout shown = {{kB, "Bureau de B", 0, 0, 0, 0}, {local, "ici", 1, 0, 0, 0}};
  const std::string data = fileFor(shown);
  auto ask = [&](std::string_view peer, std::string text) {
    return engine->handleGroupRemote(peer, command::Request{.Data = std::move(text), .Type = "group_view"});
  };
  auto refused = [](std::string_view reason) { return command::Response{.Accepted = false, .Reason = std::string(reason)}; };

  EXPECT_EQ(ask(kB, data), refused(kRefuseNoGroupSession));
  auto session = engine->reserveSessionWithReason(kRoleTarget, kB, "B");
  ASSERT_TRUE(session);
  struct Case {
    const char* name;
    std::string peer;
    std::string data;
    std::string_view reason;
  };
  const Case cases[] = {
      {"another peer", kC, data, kRefuseNoGroupSession},
      {"not JSON", kB, "{", kRefuseInvalidLayout},
      {"no data", kB, "", kRefuseInvalidLayout},
      {"without the sender", kB, fileFor({{kC, "", 0, 0, 0, 0}, {local, "", 1, 0, 0, 0}}), kRefuseInvalidLayout},
      {"screens apart", kB, fileFor({{kB, "", 0, 0, 0, 0}, {local, "", 3, 0, 0, 0}}), kRefuseInvalidLayout},
      {"without this computer", kB, fileFor({{kB, "", 0, 0, 0, 0}, {kC, "", 1, 0, 0, 0}}), kRefuseNotInGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(c.peer, c.data), refused(c.reason));
  }
  EXPECT_FALSE(engine->remoteGroupShown());

  EXPECT_EQ(ask(kB, data), command::Response{.Accepted = true});
  const auto events = log.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(nameOf(events[events.size() - 2]), "snapshot");
  const Event& viewEvent = events.back();
  EXPECT_EQ(nameOf(viewEvent), "group_view");
  EXPECT_EQ(textOf(viewEvent, "controller"), kB);
  EXPECT_EQ(json::encode(*ev::find(viewEvent, "layout")).value(), data);
  const json::Value view = lastGroupView();
  EXPECT_EQ(*view.find("controller")->asString(), kB);
  EXPECT_EQ(json::encode(*view.find("layout")).value(), data);

  // This computer's own layout is edited from the controller only.
  for (const char* name : {"layout_add", "layout_remove", "layout_toggle", "group_config"}) {
    SCOPED_TRACE(name);
    auto done = command(name, kC, Layout{{local, "", 0, 0, 0, 0}, {kC, "", 1, 0, 0, 0}});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), kErrEditFromController);
  }

  session->cancel();
  engine->finishSession(session->id, kB, kRoleTarget);
  EXPECT_FALSE(engine->remoteGroupShown());
  engine->emitSnapshot();
  EXPECT_EQ(*lastGroupView().find("controller")->asString(), "");
  EXPECT_TRUE(lastGroupView().find("layout")->isNull());
}

TEST_F(Group, ALateFinishOfAnOlderSessionLeavesTheNewerSessionsViewAlone) {
  auto ask = [&](std::string_view peer, const Layout& layout) {
    return engine->handleGroupRemote(peer, command::Request{.Data = fileFor(layout), .Type = "group_view"});
  };
  auto old = engine->reserveSessionWithReason(kRoleTarget, kB, "B");
  ASSERT_TRUE(old);
  ASSERT_EQ(ask(kB, {{kB, "", 0, 0, 0, 0}, {local, "", 1, 0, 0, 0}}), command::Response{.Accepted = true});
  engine->stopSession("arrêt demandé");
  auto current = engine->reserveSessionWithReason(kRoleTarget, kC, "C");
  ASSERT_TRUE(current);
  ASSERT_EQ(ask(kC, {{kC, "", 0, 0, 0, 0}, {local, "", 1, 0, 0, 0}}), command::Response{.Accepted = true});

  engine->finishSession(old->id, kB, kRoleTarget);
  ASSERT_TRUE(engine->remoteGroupShown());
  engine->emitSnapshot();
  EXPECT_EQ(*lastGroupView().find("controller")->asString(), kC);

  engine->finishSession(current->id, kC, kRoleTarget);
  EXPECT_FALSE(engine->remoteGroupShown());
}

TEST_F(Group, GroupStartRefusedWithoutAValidLayoutRemembersNothing) {
  auto started = command("group_start");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), desktopgrid::kErrTooFew);
  EXPECT_FALSE(engine->store().Configuration().LastSharing);
}

TEST_F(Group, GroupPlanValidAsItsLayoutIs) {
  auto refused = engine->validateSharingPlan("group", "", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), desktopgrid::kErrTooFew);
  ASSERT_TRUE(command("group_config", "", Layout{{local, "", 0, 0, 0, 0}, {kB, "", 1, 0, 0, 0}}));
  EXPECT_TRUE(engine->validateSharingPlan("group", "", ""));
}

TEST_F(Group, ArrangementChangeDuringSharingRequiresRestart) {
  store::Configuration previous = engine->store().Configuration(), moved = previous, faster = previous;
  moved.ScreenOffset = 0.5;
  faster.MouseScale = 3;

  // A change of the mouse speed alone leaves sharing alone.
  auto session = engine->reserveSessionWithReason(kRoleTarget, kB, "B");
  ASSERT_TRUE(session);
  EXPECT_FALSE(engine->stopSharingAfterLayoutChange(previous, faster));
  EXPECT_FALSE(session->context.done());

  const size_t from = log.events().size();
  EXPECT_TRUE(engine->stopSharingAfterLayoutChange(previous, moved));
  EXPECT_TRUE(session->context.done());
  const int sharing = log.waitFor(
      [](const Event& e) {
        const json::Value* restart = ev::find(e, "restart_required");
        return nameOf(e) == "sharing" && restart != nullptr && restart->asBool() == true;
      },
      0ms, from);
  ASSERT_GE(sharing, 0);
  const Event restart = log.events()[sharing];
  EXPECT_EQ(ev::find(restart, "armed")->asBool(), false);
  EXPECT_EQ(textOf(restart, "message"), kRestartAfterLayoutChange);
  EXPECT_GE(log.waitFor(testing::logged("info", std::string(kRestartAfterLayoutChange)), 0ms, sharing), 0);
  // The peer that drove this computer is asked to stop; without a confirmation the user is warned.
  const int warned = log.waitFor(testing::logged("warning", std::string(kWarnRemoteStopUnconfirmed)), 5s, from);
  ASSERT_GE(warned, 0);
  EXPECT_EQ(textOf(log.events()[warned], "peer"), kB.substr(0, 8));
  engine->finishSession(session->id, kB, kRoleTarget);

  // No session of any role until the user starts sharing again.
  auto refused = engine->reserveSessionWithReason(kRoleTarget, kB, "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kRefusalLayoutRestartRequired);
  EXPECT_FALSE(engine->reserveSessionWithReason(kRoleSource, kC, "C"));
}

TEST_F(Group, ArrangementChangeWithAnArmedIntentStopsIt) {
  store::Configuration previous = engine->store().Configuration(), turned = previous;
  turned.PreferredEdge = "top";
  engine->armSourceIntent(kB, "right", layoutFromConfiguration(previous));
  const size_t from = log.events().size();
  EXPECT_TRUE(engine->stopSharingAfterLayoutChange(previous, turned));
  // Only a target session's peer is asked to stop.
  std::this_thread::sleep_for(50ms);
  for (size_t i = from; i < log.events().size(); ++i) {
    EXPECT_NE(textOf(log.events()[i], "message"), kWarnRemoteStopUnconfirmed);
  }
  EXPECT_FALSE(engine->stopSharingAfterLayoutChange(previous, turned));
}

}  // namespace
}  // namespace vrel::engine
