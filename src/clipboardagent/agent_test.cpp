#include "clipboardagent/agent.h"

#include <gtest/gtest.h>

#include "clipboardagent/agent_test_support.h"

namespace vrel::clipboardagent {
namespace {

using test_support::AgentRun;

TEST(Agent, ParentPidFromArguments) {
  struct Case {
    std::vector<std::string> args;
    int64_t pid;
  };
  const Case cases[] = {
      {{"agent", "--json-agent", "--parent-pid", "4242"}, 4242},
      {{"agent", "--parent-pid", "12x"}, 0},
      {{"agent", "--parent-pid"}, 0},
      {{"agent", "--json-agent"}, 0},
      {{"--parent-pid", "7"}, 7},
      {{"agent", "--parent-pid", "-3"}, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(parentPidFromArguments(c.args), c.pid);
}

TEST(Agent, PingAndEndOfInput) {
  AgentRun run;
  run.start();
  run.send(R"({"command":"ping","request_id":1})");
  ASSERT_EQ(run.sink.waitFor([](const std::string& l) { return l.starts_with(R"({"request_id":1)"); }), 0);
  EXPECT_EQ(run.sink.lines()[0], R"({"request_id":1,"ok":true,"sequence":)" +
                                     std::to_string(run.driver().clipboard().sequence) + "}");
  run.closeInput();
  ASSERT_TRUE(run.join());
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_TRUE(run.exportFolders().empty());
}

}  // namespace
}  // namespace vrel::clipboardagent
