#include "clipboardproto/bulk_rate.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/testing_env.h"

namespace vrel::clipboardproto {
namespace {

TEST(BulkRate, EnvironmentSettingsOutsideTheirRangeGiveTheDefault) {
  struct Case {
    const char* maxBytes;  // null: unset
    const char* bytesPerSecond;
    std::int64_t wantMaxBytes;
    std::int64_t wantBytesPerSecond;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, DefaultMaxBytes, DefaultBytesPerSecond},
      {"0", "65535", DefaultMaxBytes, DefaultBytesPerSecond},
      {"-5", "1249902593", DefaultMaxBytes, DefaultBytesPerSecond},
      {"text", "", DefaultMaxBytes, DefaultBytesPerSecond},
      {"1099511627777", " 65536", DefaultMaxBytes, DefaultBytesPerSecond},
      {"1e9", "65536.0", DefaultMaxBytes, DefaultBytesPerSecond},
      {"+-1", "99999999999999999999", DefaultMaxBytes, DefaultBytesPerSecond},
      {"1099511627776", "65536", 1099511627776, 65536},
      {"1", "+1249902592", 1, 1249902592},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.maxBytes ? c.maxBytes : "unset") << " / "
                                    << (c.bytesPerSecond ? c.bytesPerSecond : "unset"));
    const ScopedEnv maxBytes(kMaxBytesVariable, c.maxBytes);
    const ScopedEnv bytesPerSecond(kBytesPerSecondVariable, c.bytesPerSecond);
    const BulkOptions options = clipboardOptions();
    EXPECT_EQ(options.MaxBytes, c.wantMaxBytes);
    EXPECT_EQ(options.BytesPerSecond, c.wantBytesPerSecond);
  }
}

TEST(BulkRate, TheLimitSettingOverridesTheEnvironment) {
  EXPECT_EQ(limitBytesPerSecond(10, 65536), 10485760);
  EXPECT_EQ(limitBytesPerSecond(0, 65536), 65536);
  EXPECT_EQ(liveRate(65536, RateState{.limitMib = 10, .sinceInteractiveInput = 1s}), 10485760);
}

TEST(BulkRate, LiveInputAndOtherTransfersSlowEachTransfer) {
  struct Case {
    std::string name;
    std::int64_t environmentRate;
    RateState state;
    std::int64_t want;
  };
  const std::vector<Case> cases = {
      {"alone and idle", 1200000, {.sinceInteractiveInput = 1s, .activeTransfers = 1}, 1200000},
      {"input 0.5 s ago", 1200000, {.sinceInteractiveInput = 500ms, .activeTransfers = 1}, 1028571},
      {"input 0.5 s ago and three transfers", 1200000, {.sinceInteractiveInput = 500ms, .activeTransfers = 3}, 342857},
      {"input exactly 750 ms ago", 1200000, {.sinceInteractiveInput = 750ms, .activeTransfers = 1}, 1200000},
      {"two transfers with input, no limit",
       DefaultBytesPerSecond,
       {.sinceInteractiveInput = 500ms, .activeTransfers = 2},
       DefaultBytesPerSecond * 6 / 7 / 2},
      {"the limit with input",
       DefaultBytesPerSecond,
       {.limitMib = 7, .sinceInteractiveInput = 0ms, .activeTransfers = 0},
       6291456},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(liveRate(c.environmentRate, c.state), c.want);
  }
}

}  // namespace
}  // namespace vrel::clipboardproto
