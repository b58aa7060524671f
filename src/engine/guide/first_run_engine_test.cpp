// The first-run guide in a running engine: its markers, the pages written after the events
// that changed them, its three commands and the failures it shows.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"
#include "engine/engine.h"
#include "engine/guide/first_run.h"
#include "mouseclient/receiver_error.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::Running;

constexpr std::string_view kPeer = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

json::Value peer(std::string_view id, bool online, bool paired) {
  return json::Value::object({{"id", ev::text(id)},
                              {"name", ev::text("Bureau")},
                              {"online", ev::flag(online)},
                              {"paired", ev::flag(paired)}});
}
Event snapshotOf(std::vector<json::Value> peers) {
  return Event{{"event", ev::text("snapshot")}, {"peers", json::Value::array(std::move(peers))}};
}

std::string pageText(const Event& e, std::string_view key) {
  const json::Value* guide = ev::find(e, "guide");
  const json::Value* v = guide != nullptr ? guide->find(key) : nullptr;
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}

using testing::uiCommand;

class GuideEngine : public testing::EngineFolders {
 protected:
  void TearDown() override {
    stop();
    EngineFolders::TearDown();
  }

  // Builds the engine, lets `prepare` shape what it holds, and runs it up to its first snapshot.
  void start(const std::function<void(Engine&)>& prepare = {}, std::string name = "poste") {
    logs = std::make_unique<EventLog>();
    engine = newEngine(configFor(std::move(name), *logs));
    ASSERT_TRUE(engine);
    folder = engine->config().DataDirectory;
    if (prepare) prepare(*engine);
    running.emplace(*engine);
    ASSERT_GE(logs->waitFor(named("snapshot")), 0);
  }
  void stop() {
    running.reset();
    engine.reset();
  }

  bool marker(std::string_view name) const { return std::filesystem::exists(folder / name); }
  std::vector<Event> pages(size_t from = 0) const {
    std::vector<Event> out;
    auto all = logs->events();
    for (size_t i = from; i < all.size(); ++i) {
      if (nameOf(all[i]) == "first_run") out.push_back(all[i]);
    }
    return out;
  }
  size_t mark() const { return logs->events().size(); }
  // The page written from `from` on that shows `stage`; fails the test when none comes.
  Event awaitStage(std::string_view stage, size_t from) {
    const int at = logs->waitFor(
        [&](const Event& e) { return nameOf(e) == "first_run" && pageText(e, "stage") == stage; }, 10s, from);
    EXPECT_GE(at, 0) << "no page with stage " << stage;
    return at >= 0 ? logs->events()[at] : Event{};
  }

  std::unique_ptr<EventLog> logs;
  std::unique_ptr<Engine> engine;
  std::optional<Running> running;
  std::filesystem::path folder;
};

TEST_F(GuideEngine, AFreshFolderStartsTheGuideRightAfterTheFirstSnapshot) {
  start();
  ASSERT_TRUE(marker(kFirstRunStarted));
  struct stat st {};
  ASSERT_EQ(::stat((folder / kFirstRunStarted).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(marker(kFirstRunFinished));

  const int page = logs->waitFor(named("first_run"));
  ASSERT_GE(page, 1);
  const auto events = logs->events();
  EXPECT_EQ(nameOf(events[page - 1]), "snapshot") << "the page follows the event that made it";
  EXPECT_EQ(pageText(events[page], "stage"), "discover");
  EXPECT_EQ(pageText(events[page], "action"), "snapshot");

  // Two snapshots that change nothing write no second page.
  ASSERT_TRUE(engine->Handle(uiCommand("snapshot")));
  ASSERT_TRUE(engine->Handle(uiCommand("snapshot")));
  EXPECT_EQ(pages().size(), 1u);
}

TEST_F(GuideEngine, WhatTheFolderHoldsDecidesWhetherTheGuideRuns) {
  struct Case {
    std::string name;
    bool pair;
    bool started;
    bool finished;
    bool guide;
  };
  const std::vector<Case> cases = {
      {"pairs and no marker", true, false, false, false},
      {"an interrupted guide resumes whatever the node holds now", true, true, false, true},
      {"a finished guide", false, false, true, false},
      {"a finished guide beside a started one", false, true, true, false},
  };
  int node = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start([&](Engine& e) {
      if (c.pair) {
        ASSERT_TRUE(
            e.store().PutPair(testing::storedPair(kPeer, "Bureau", std::string(64, 'a'), std::string(32, 'x'))));
      }
      if (c.started) std::ofstream(folder / kFirstRunStarted).flush();
      if (c.finished) std::ofstream(folder / kFirstRunFinished).flush();
    }, "poste-" + std::to_string(++node));
    if (c.guide) {
      const Event page = awaitStage("discover", 0);
      EXPECT_EQ(pageText(page, "message"),
                "Ton ordinateur associé est hors ligne. Ouvre Vrel Dariro dessus et vérifie que les deux ordinateurs "
                "sont sur le même réseau local.");
    } else {
      // The guide's commands succeed without doing anything.
      EXPECT_TRUE(engine->Handle(uiCommand("first_run_pair", kPeer)));
      EXPECT_TRUE(engine->Handle(uiCommand("first_run_finish")));
      engine->emit(snapshotOf({peer(kPeer, true, false)}));
      EXPECT_TRUE(pages().empty());
      EXPECT_EQ(marker(kFirstRunStarted), c.started) << "no marker is written";
      EXPECT_EQ(marker(kFirstRunFinished), c.finished);
    }
    stop();
  }
}

TEST_F(GuideEngine, PairingThroughTheGuide) {
  start();
  engine->emit(snapshotOf({peer(kPeer, true, false)}));
  awaitStage("pair", 0);

  // A command that the page does not offer changes nothing.
  const size_t before = pages().size();
  for (const Command& wrong : {uiCommand("first_run_start", kPeer, "", "left"), uiCommand("first_run_pair", "cccc"),
                               uiCommand("first_run_pair", "")}) {
    auto refused = engine->Handle(wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), kErrGuideChoice);
  }
  EXPECT_EQ(pages().size(), before);

  // The peer is no discovered node, so the pairing fails and the guide says what to do.
  const size_t from = mark();
  ASSERT_TRUE(engine->Handle(uiCommand("first_run_pair", kPeer)));
  const Event pairing = awaitStage("pairing", from);
  EXPECT_EQ(pageText(pairing, "peer_id"), kPeer);
  const Event again = awaitStage("pair", from);
  EXPECT_EQ(pageText(again, "problem"), kGuidePairFailed);
}

TEST_F(GuideEngine, AFailedStartBecomesTheProblem) {
  start();
  // The peer is shown paired and online, but this node holds no pair for it.
  engine->emit(snapshotOf({peer(kPeer, true, true)}));
  awaitStage("position", 0);

  auto badEdge = engine->Handle(uiCommand("first_run_start", kPeer, "", "centre"));
  ASSERT_FALSE(badEdge);
  EXPECT_EQ(badEdge.error().text(), kErrGuideChoice);

  const size_t from = mark();
  auto refused = engine->Handle(uiCommand("first_run_start", kPeer, "", "left"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "appairez d’abord l’ordinateur à partager");
  const Event connecting = awaitStage("connecting", from);
  EXPECT_EQ(pageText(connecting, "edge"), "left");
  // set_config's snapshot has replaced the shown peers by the ones this node knows: none.
  const Event back = awaitStage("discover", from);
  EXPECT_EQ(pageText(back, "problem"), "appairez d’abord l’ordinateur à partager");
  EXPECT_EQ(engine->store().Configuration().PreferredEdge, "left") << "the edge went through set_config";
}

TEST_F(GuideEngine, FinishRenamesTheMarkerAndEndsTheGuide) {
  start();
  awaitStage("discover", 0);
  engine->emit(Event{{"event", ev::text("session")},
                     {"role", ev::text("target")},
                     {"peer_id", ev::text(kPeer)},
                     {"state", ev::text("remote_active")}});
  awaitStage("success", 0);

  // Without its marker the rename fails: the guide stays and asks to try again.
  std::filesystem::remove(folder / kFirstRunStarted);
  size_t from = mark();
  auto failed = engine->Handle(uiCommand("first_run_finish"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(pageText(awaitStage("success", from), "problem"), kGuideFinishFailed);
  EXPECT_FALSE(marker(kFirstRunFinished));

  std::ofstream(folder / kFirstRunStarted).flush();
  from = mark();
  ASSERT_TRUE(engine->Handle(uiCommand("first_run_finish")));
  const auto finished = pages(from);
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_NE(ev::find(finished[0], "guide"), nullptr);
  EXPECT_TRUE(ev::find(finished[0], "guide")->isNull());
  EXPECT_TRUE(marker(kFirstRunFinished));
  EXPECT_FALSE(marker(kFirstRunStarted));
  engine->emit(snapshotOf({peer(kPeer, true, false)}));
  EXPECT_EQ(pages(from).size(), 1u);

  stop();
  start();
  EXPECT_TRUE(pages().empty());
}

TEST_F(GuideEngine, AFailedDialShowsItsAdviceWhileItsArmingIsCurrent) {
  start();
  awaitStage("discover", 0);
  const ScreenLayout layout{.offset = 0, .localScale = 1, .remoteScale = 1};
  const auto [generation, changed] = engine->armSourceIntent(kPeer, "right", layout);
  ASSERT_TRUE(changed);
  auto refusal = [](std::string code) {
    return wrap(mouseclient::ReceiverError{.Code = std::move(code), .Detail = "x"}.toError(), "dial");
  };

  size_t from = mark();
  engine->guideConnectionFailure(generation + 1, kPeer, "right", refusal("session_busy"), layout);
  engine->guideConnectionFailure(generation, kPeer, "left", refusal("session_busy"), layout);
  EXPECT_TRUE(pages(from).empty()) << "another arming's failure";

  engine->guideConnectionFailure(generation, kPeer, "right", refusal("session_busy"), layout);
  Event page = awaitStage("connecting", from);
  EXPECT_EQ(pageText(page, "title"), "3 sur 3 · Nouvelle tentative de connexion");
  EXPECT_EQ(pageText(page, "problem"), kGuidePeerBusy);

  from = mark();
  engine->guideConnectionFailure(generation, kPeer, "right", refusal("not_a_known_code"), layout);
  EXPECT_EQ(pageText(awaitStage("connecting", from), "problem"), kGuidePeerSilent);

  // Once the pointer has crossed, failures no longer reach the guide.
  engine->emit(Event{{"event", ev::text("session")},
                     {"role", ev::text("source")},
                     {"peer_id", ev::text(kPeer)},
                     {"state", ev::text("remote_active")}});
  awaitStage("success", from);
  from = mark();
  engine->guideConnectionFailure(generation, kPeer, "right", refusal("session_busy"), layout);
  EXPECT_TRUE(pages(from).empty());
}

TEST_F(GuideEngine, EveryPageFollowsItsEventWhileOthersEmit) {
  start();
  awaitStage("discover", 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> loggers;
  for (int i = 0; i < 3; ++i) {
    loggers.emplace_back([&] {
      while (!done) engine->log("debug", "bruit");
    });
  }
  for (int i = 0; i < 40; ++i) engine->emit(snapshotOf({peer(kPeer, true, i % 2 == 0)}));
  done = true;
  for (std::thread& t : loggers) t.join();

  const auto events = logs->events();
  int written = 0;
  for (size_t i = 1; i < events.size(); ++i) {
    if (nameOf(events[i]) != "first_run") continue;
    ++written;
    EXPECT_EQ(nameOf(events[i - 1]), "snapshot") << "page " << written;
  }
  EXPECT_EQ(written, 41);
}

}  // namespace
}  // namespace vrel::engine
