#include "win/power_requests.h"

#include <gtest/gtest.h>

#include "win/errors.h"

namespace vrel::win {
namespace {

uint32_t codeOf(const Result<void>& r) { return r ? ERROR_SUCCESS : errorCode(r.error()).value_or(0xFFFF); }

TEST(PowerRequests, KindsCountUntilClearedOrClosed) {
  SimulatedPowerRequests power;
  const ReasonContext reason{POWER_REQUEST_CONTEXT_VERSION, POWER_REQUEST_CONTEXT_SIMPLE_STRING,
                             u"Vrel Dariro : accès depuis un autre ordinateur"};
  HANDLE request = power.powerCreateRequest(reason).value();
  EXPECT_EQ(power.reasons(), std::vector<std::u16string>{reason.reason});
  EXPECT_FALSE(power.held(PowerRequestSystemRequired));

  ASSERT_TRUE(power.powerSetRequest(request, PowerRequestSystemRequired));
  ASSERT_TRUE(power.powerSetRequest(request, PowerRequestSystemRequired));
  ASSERT_TRUE(power.powerSetRequest(request, PowerRequestDisplayRequired));
  ASSERT_TRUE(power.powerClearRequest(request, PowerRequestSystemRequired));
  EXPECT_TRUE(power.held(PowerRequestSystemRequired));  // set twice, cleared once
  ASSERT_TRUE(power.powerClearRequest(request, PowerRequestSystemRequired));
  EXPECT_FALSE(power.held(PowerRequestSystemRequired));
  EXPECT_TRUE(power.held(PowerRequestDisplayRequired));

  ASSERT_TRUE(power.closeHandle(request));
  EXPECT_FALSE(power.held(PowerRequestDisplayRequired));
  EXPECT_TRUE(power.reasons().empty());
}

TEST(PowerRequests, RefusedCalls) {
  SimulatedPowerRequests power;
  HANDLE request = power.powerCreateRequest({}).value();
  struct Case {
    const char* name;
    Result<void> (*call)(SimulatedPowerRequests&, HANDLE);
    uint32_t code;
  };
  const Case cases[] = {
      {"clear of a kind not held", [](SimulatedPowerRequests& p, HANDLE h) { return p.powerClearRequest(h, 0); },
       ERROR_INVALID_PARAMETER},
      {"unknown kind", [](SimulatedPowerRequests& p, HANDLE h) { return p.powerSetRequest(h, 4); },
       ERROR_INVALID_PARAMETER},
      {"request not open", [](SimulatedPowerRequests& p, HANDLE) { return p.powerSetRequest(HANDLE{1}, 1); },
       ERROR_INVALID_HANDLE},
      {"closed twice", [](SimulatedPowerRequests& p, HANDLE) { return p.closeHandle(HANDLE{1}); },
       ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codeOf(c.call(power, request)), c.code);
  }
  auto detailed = power.powerCreateRequest({POWER_REQUEST_CONTEXT_VERSION, POWER_REQUEST_CONTEXT_DETAILED_STRING, u"x"});
  EXPECT_EQ(errorCode(detailed.error()), ERROR_INVALID_PARAMETER);
  const int before = power.calls();
  power.failCall("PowerSetRequest", ERROR_ACCESS_DENIED);
  EXPECT_EQ(codeOf(power.powerSetRequest(request, 1)), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(power.held(PowerRequestSystemRequired));
  EXPECT_EQ(power.calls(), before);
  EXPECT_TRUE(power.powerSetRequest(request, 1));
}

}  // namespace
}  // namespace vrel::win
