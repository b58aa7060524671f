// Two fresh computers in one process walk through the first-run guide together: alpha finds
// beta, pairs with it through the guide, says where beta's screen is, starts sharing and
// pushes its pointer across; both guides end on success and are finished.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"
#include "engine/core/paired_engines_test_support.h"
#include "engine/engine.h"
#include "engine/guide/first_run.h"
#include "win/driver.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::named;
using testing::nameOf;
using testing::textOf;

std::string pageText(const Event& e, std::string_view key) {
  const json::Value* guide = ev::find(e, "guide");
  const json::Value* v = guide != nullptr ? guide->find(key) : nullptr;
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}

bool offers(const Event& page, std::string_view id) {
  const json::Value* guide = ev::find(page, "guide");
  const json::Value* peers = guide != nullptr ? guide->find("peers") : nullptr;
  if (peers == nullptr || peers->asArray() == nullptr) return false;
  return std::ranges::any_of(*peers->asArray(), [&](const json::Value& p) {
    const json::Value* choice = p.find("id");
    return choice != nullptr && choice->asString() != nullptr && *choice->asString() == id;
  });
}

using testing::uiCommand;

class GuideWalkthrough : public testing::PairedEngines {
 protected:
  // The stages of the pages `log` got, one entry per page.
  static std::vector<std::string> stages(const EventLog& log) {
    std::vector<std::string> out;
    for (const Event& e : log.events()) {
      if (nameOf(e) == "first_run") out.push_back(pageText(e, "stage"));
    }
    return out;
  }
  static Event awaitPage(EventLog& log, std::string_view stage, size_t from = 0) {
    const int at = log.waitFor(
        [&](const Event& e) { return nameOf(e) == "first_run" && pageText(e, "stage") == stage; }, 15s, from);
    EXPECT_GE(at, 0) << "no page " << stage;
    return at >= 0 ? log.events()[at] : Event{};
  }
  Result<void> decide(Engine& engine, const std::string& requestID) {
    Command c = uiCommand("pair_decision");
    c.RequestID = requestID;
    c.Accept = true;
    return engine.Handle(c);
  }
};

TEST_F(GuideWalkthrough, FromDiscoveryToTheFirstCrossing) {
  start({}, /*paired=*/false);
  const Event pair = awaitPage(logA, "pair");
  ASSERT_TRUE(offers(pair, idB)) << "beta is offered for pairing";

  ASSERT_TRUE(alpha->Handle(uiCommand("first_run_pair", idB)));
  awaitPage(logA, "pairing");
  const int prompt = logA.waitFor(named("pair_prompt"));
  ASSERT_GE(prompt, 0);
  const std::string request = textOf(logA.events()[prompt], "request_id");
  ASSERT_GE(logB.waitFor(named("pair_prompt")), 0);
  ASSERT_TRUE(decide(*beta, request));
  ASSERT_TRUE(decide(*alpha, request));
  const Event position = awaitPage(logA, "position");
  EXPECT_TRUE(offers(position, idB));
  awaitPage(logB, "position");

  ASSERT_TRUE(alpha->Handle(uiCommand("first_run_start", idB, "", "right")));
  const Event cross = awaitPage(logA, "cross");
  EXPECT_EQ(pageText(cross, "message"),
            "Déplace la souris vers le milieu du bord droit de cet écran, puis continue le mouvement.");
  EXPECT_EQ(pageText(awaitPage(logB, "cross"), "message"),
            "Déplace la souris vers cet écran depuis l’ordinateur qui a démarré le partage.");

  ASSERT_TRUE(alphaDesktop->setCursorPos(1915, 540));
  ASSERT_TRUE(alphaDesktop->driver().moveBy(10, 0));
  awaitPage(logA, "success");
  awaitPage(logB, "success");

  // Each page came once, in the order of the steps; the first pages may show discovery.
  std::vector<std::string> walked = stages(logA);
  walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"discover", "pair", "pairing", "position", "connecting", "cross",
                                              "success"}));

  for (Engine* engine : {alpha.get(), beta.get()}) {
    ASSERT_TRUE(engine->Handle(uiCommand("first_run_finish")));
    const std::filesystem::path folder(engine->config().DataDirectory);
    EXPECT_TRUE(std::filesystem::exists(folder / kFirstRunFinished));
    EXPECT_FALSE(std::filesystem::exists(folder / kFirstRunStarted));
  }
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
}

}  // namespace
}  // namespace vrel::engine
