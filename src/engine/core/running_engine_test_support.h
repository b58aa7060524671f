// A running engine for tests of the session slot and the UI commands, with the events it
// wrote from a mark on.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/core/engine_test_support.h"
#include "engine/engine.h"

namespace vrel::engine::testing {

inline constexpr std::string_view kPeerA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr std::string_view kPeerB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

inline bool isIdle(const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == "idle"; }
inline bool isDisarmed(const Event& e) {
  const json::Value* armed = ev::find(e, "armed");
  return nameOf(e) == "sharing" && armed != nullptr && armed->asBool() == false;
}

// Holds the first event of one name inside the engine's emit until the test lets it go.
class EventGate {
 public:
  void holdNext(std::string name) {
    std::lock_guard lock(mu_);
    holdName_ = std::move(name);
  }
  // Called for every event, under the engine's emit lock.
  void pass(const Event& e) {
    std::unique_lock lock(mu_);
    if (holdName_.empty() || nameOf(e) != holdName_) return;
    holdName_.clear();
    holding_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !holding_; });
  }
  bool waitHolding() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    holding_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string holdName_;
  bool holding_ = false;
};

// A running engine on its own desktop, and the events it wrote from a mark on.
class RunningEngine : public testing::EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    Config config = configFor("poste", log);
    config.Emit = [this, sink = log.sink()](const Event& e) {
      gate.pass(e);
      sink(e);
    };
    configure(config);
    engine = newEngine(std::move(config));
    ASSERT_TRUE(engine);
    // The first-run guide's pages would mix with the events these tests count.
    std::ofstream(std::filesystem::path(engine->config().DataDirectory) / kFirstRunFinished).flush();
    running.emplace(*engine);
    ASSERT_GE(log.waitFor(named("snapshot")), 0);
  }
  // A fixture's own settings for the engine, applied before it is made.
  virtual void configure(Config&) {}
  void TearDown() override {
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }

  size_t mark() const { return log.events().size(); }
  std::vector<Event> since(size_t from) const {
    auto all = log.events();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::vector<std::string> namesSince(size_t from) const {
    std::vector<std::string> names;
    for (const Event& e : since(from)) names.push_back(nameOf(e));
    return names;
  }

  SessionReservation reserve(std::string_view role, std::string_view peer, std::function<void()> close = {}) {
    auto r = engine->reserveSessionWithReason(role, peer, "Poste distant", std::move(close));
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : SessionReservation{.id = 0, .context = Context::background(), .cancelSource = {}};
  }

  EventGate gate;
  EventLog log;
  std::unique_ptr<Engine> engine;
  std::optional<testing::Running> running;
};

}  // namespace vrel::engine::testing
