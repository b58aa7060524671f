#include "updateclient/readiness.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing_temp_folder.h"

namespace vrel::updateclient {
namespace {

class WaitForReady : public ::testing::Test {
 protected:
  Result<void> wait(Duration limit = 300ms) { return waitForReady("2.0.0", marker, limit, 10ms, systemClock()); }
  TempFolder temp;
  std::string marker = temp.path() + "/ready.json";
};

TEST_F(WaitForReady, AcceptsTheTargetVersionWithAPositivePid) {
  ASSERT_TRUE(replaceFile(marker, "{\"pid\":4242,\"ready_at\":\"2026-01-02T03:04:05.5Z\",\"version\":\"2.0.0\"}\n"));
  EXPECT_TRUE(wait());
}

TEST_F(WaitForReady, AMarkerThatArrivesLaterCounts) {
  std::jthread writer([&] {
    std::this_thread::sleep_for(100ms);
    (void)replaceFile(marker, "{\"pid\":1,\"version\":\"2.0.0\"}\n");
  });
  EXPECT_TRUE(wait(20s));
}

TEST_F(WaitForReady, FailuresAtTheLimit) {
  EXPECT_EQ(wait().error().text(), "engine_ready marker not received before timeout");

  const std::string mismatch = "engine_ready marker not received: readiness marker did not match target version";
  for (const char* text : {"{\"pid\":4242,\"version\":\"1.0.0\"}\n", "{\"pid\":0,\"version\":\"2.0.0\"}\n",
                           "{\"pid\":-3,\"version\":\"2.0.0\"}\n", "{\"version\":\"2.0.0\"}\n", "not json", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(replaceFile(marker, text));
    EXPECT_EQ(wait().error().text(), mismatch);
  }

  ASSERT_TRUE(removeFile(marker));
  ASSERT_TRUE(makeFolder(marker));
  auto unreadable = wait();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with("engine_ready marker not received: ")) << unreadable.error().text();
  EXPECT_EQ(unreadable.error().text().find("did not match"), std::string::npos);
}

}  // namespace
}  // namespace vrel::updateclient
