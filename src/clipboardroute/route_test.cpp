#include "clipboardroute/route.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/utf16.h"
#include "win/errors.h"

namespace vrel::clipboardroute {
namespace {

TEST(KeyboardRoute, NameCarriesTheNodeProcessId) {
  EXPECT_EQ(utf16::toUtf8(eventName(4242)), "Local\\VrelDariro.KeyboardRemote.4242");
}

// Events of a namespace of the test's own, apart from a running node's.
win::SharedNamedEvents& testEvents() {
  static win::SharedNamedEvents events("vrel-route-test-" + std::to_string(currentProcessId()));
  return events;
}

TEST(KeyboardRoute, AgentSeesWhatTheNodeSets) {
  auto& events = testEvents();
  auto node = Create(events, 4242);
  ASSERT_TRUE(node) << node.error().text();
  auto agent = Open(events, 4242);
  ASSERT_TRUE(agent) << agent.error().text();
  EXPECT_TRUE(agent->Local());  // created non-signalled
  node->Set(true);
  node->Set(true);
  EXPECT_FALSE(agent->Local());
  node->Set(false);
  EXPECT_TRUE(agent->Local());
  node->Set(false);
  EXPECT_TRUE(agent->Local());
  // A second creation opens the same event.
  auto again = Create(events, 4242);
  ASSERT_TRUE(again);
  again->Set(true);
  EXPECT_FALSE(agent->Local());
}

TEST(KeyboardRoute, NoEventMeansNothingHappensAndInputIsNotLocal) {
  Flag none;
  none.Set(true);
  none.Close();
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.Local());
  EXPECT_FALSE(Open(testEvents(), 777001));
}

TEST(KeyboardRoute, CreationFailureIsTheSystemError) {
  testEvents().failCall("CreateEventW", win::ERROR_ACCESS_DENIED);
  auto node = Create(testEvents(), 4243);
  ASSERT_FALSE(node);
  EXPECT_EQ(win::errorCode(node.error()), win::ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace vrel::clipboardroute
