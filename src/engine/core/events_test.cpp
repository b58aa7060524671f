#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/fd.h"
#include "engine/core/engine_test_support.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::textOf;

TEST(SafeReason, CleansErrorTexts) {
  const Error missing = systemError(ENOENT);
  const std::string cut240(240, 'a');
  struct Case {
    const char* name;
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {"file error under context", wrap(Error::file("open", "/home/ana/Vrel/identity.json", missing), "read identity"),
       "open: " + missing.text()},
      {"link error", wrap(Error::link("rename", "/a/state.json.tmp", "/a/state.json", missing), "save state"),
       "rename: " + missing.text()},
      {"line breaks", Error("first\r\nsecond"), "first  second"},
      {"300 characters", Error(std::string(300, 'a')), cut240},
      {"240 characters", Error(cut240), cut240},
      {"cut counts characters", Error(std::string(250, 'e') + "\xC3\xA9"), std::string(240, 'e')},
      {"invalid byte inside the cut", Error("\xFF" + std::string(300, 'b')), "\xEF\xBF\xBD" + std::string(239, 'b')},
      {"invalid byte kept when short", Error("ab\xFF"), "ab\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safeReason(c.err), c.want);
  }
}

TEST(PeerRefusal, TellsTheCleanedReasonAndKeepsTheKinds) {
  const Error refused = peerRefusal(wrap(Error::file("mkdir", "/home/ana/.cache/vrel/x", systemError(ENOENT)), "paste"));
  EXPECT_EQ(refused.text(), "mkdir: " + systemError(ENOENT).text());
  EXPECT_TRUE(refused.is(kNotExist));
}

class EngineEvents : public testing::OneEngine {
 protected:
  std::vector<Event> logsWith(std::string_view message) {
    std::vector<Event> found;
    for (const Event& e : log.events()) {
      if (nameOf(e) == "log" && textOf(e, "message") == message) found.push_back(e);
    }
    return found;
  }
};

TEST_F(EngineEvents, LogCarriesTimeLevelAndShortPeer) {
  struct Case {
    std::string peer, want;
    bool present;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", "01234567", true},
      {"abcde", "abcde", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    const std::string message = "message for " + c.peer;
    engine->log("info", message, c.peer);
    auto found = logsWith(message);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ev::find(found[0], "peer") != nullptr, c.present);
    EXPECT_EQ(textOf(found[0], "peer"), c.want);
    EXPECT_EQ(textOf(found[0], "level"), "info");
    const std::string time = textOf(found[0], "time_utc");
    EXPECT_TRUE(time.ends_with("Z")) << time;
    EXPECT_EQ(found[0].size(), c.present ? 5u : 4u);
  }
}

TEST_F(EngineEvents, ErrorEventAlsoLogs) {
  engine->errorEvent("Dossier introuvable");
  auto events = log.events();
  ASSERT_GE(events.size(), 2u);
  const Event& error = events[events.size() - 2];
  EXPECT_EQ(nameOf(error), "error");
  EXPECT_EQ(textOf(error, "message"), "Dossier introuvable");
  EXPECT_EQ(error.size(), 2u);
  EXPECT_TRUE(logged("error", "Dossier introuvable")(events.back()));
}

TEST_F(EngineEvents, AdapterSinkLevels) {
  engine->adapterLog("typing_guard_end", "fin de frappe");
  engine->adapterLog("typing_guard", "frappe en cours");
  engine->adapterLog("warning", "crochet lent");
  EXPECT_TRUE(logsWith("fin de frappe").empty());
  EXPECT_EQ(log.waitFor(logged("debug", "frappe en cours")) >= 0, true);
  EXPECT_EQ(log.waitFor(logged("warning", "crochet lent")) >= 0, true);
}

TEST_F(EngineEvents, FailedTaskIsCaughtAndLogged) {
  // A clipboard, files or keyboard task leaves the session alone; any other stops it.
  struct Case {
    std::string name;
    bool stopsSession;
  };
  const Case cases[] = {{"files_send", false}, {"clipboard_loop", false}, {"keyboard_open", false},
                        {"session_audit", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log.events().size();
    engine->safeGo(c.name, [] { throw std::runtime_error("boom"); });
    const std::string message = "Composant " + c.name + " récupéré après une erreur interne";
    ASSERT_GE(log.waitFor(logged("error", message)), 0);
    if (c.stopsSession) {
      ASSERT_GE(log.waitFor([&](const Event& e) { return textOf(e, "state") == "idle"; }), 0);
    }
    std::vector<std::string> names;
    auto events = log.events();
    for (size_t i = before; i < events.size(); ++i) names.push_back(nameOf(events[i]));
    const std::vector<std::string> want = c.stopsSession ? std::vector<std::string>{"log", "sharing", "session"}
                                                          : std::vector<std::string>{"log"};
    EXPECT_EQ(names, want);
  }
}

TEST_F(EngineEvents, RunGuardedTurnsFailureIntoError) {
  auto failed = engine->runGuarded("accept_loop", []() -> Result<void> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "accept_loop panicked: boom");

  auto returned = engine->runGuarded("discovery", []() -> Result<void> { return Error("socket closed"); });
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error().text(), "socket closed");
  EXPECT_TRUE(engine->runGuarded("discovery", [] { return ok(); }));
}

}  // namespace
}  // namespace vrel::engine
