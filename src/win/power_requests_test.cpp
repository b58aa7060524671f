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

constexpr char16_t kReason[] = u"Vrel Dariro : accès depuis un autre ordinateur";

TEST(HeldPowerRequests, FollowTheSettingsOnOneRequestThatLivesWhileAKindIsHeld) {
  SimulatedPowerRequests power;
  HeldPowerRequests held(power, kReason);
  struct Step {
    const char* name;
    bool system, display;
    bool heldSystem, heldDisplay;
    int calls;  // successful system calls of the step
  };
  const Step steps[] = {
      {"nothing asked, nothing made", false, false, false, false, 0},
      {"the display alone keeps the computer awake too", false, true, true, true, 3},
      {"the same state again makes no call", false, true, true, true, 0},
      {"the display off while the computer stays awake", true, false, true, false, 1},
      {"nothing asked: cleared and closed", false, false, false, false, 2},
      {"asked again: a new request", true, false, true, false, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int before = power.calls();
    ASSERT_TRUE(held.update(s.system, s.display));
    EXPECT_EQ(power.held(PowerRequestSystemRequired), s.heldSystem);
    EXPECT_EQ(power.held(PowerRequestDisplayRequired), s.heldDisplay);
    EXPECT_EQ(held.system(), s.heldSystem);
    EXPECT_EQ(held.display(), s.heldDisplay);
    EXPECT_EQ(power.calls() - before, s.calls);
    EXPECT_EQ(held.handle() != HANDLE{}, s.heldSystem || s.heldDisplay);
    EXPECT_EQ(power.reasons().size(), s.heldSystem || s.heldDisplay ? 1u : 0u);
  }
  EXPECT_EQ(power.reasons(), std::vector<std::u16string>{kReason});
}

TEST(HeldPowerRequests, AFailureNamesItsCallAndKeepsWhatTheSystemHolds) {
  SimulatedPowerRequests power;
  HeldPowerRequests held(power, kReason);

  power.failCall("PowerCreateRequest", ERROR_ACCESS_DENIED);
  auto created = held.update(true, false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "PowerCreateRequest : Access is denied.");
  EXPECT_EQ(errorCode(created.error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(held.handle(), HANDLE{});

  // The system kind is set in order before the display kind, which then fails and stays off.
  power.failCall("PowerSetRequest", ERROR_ACCESS_DENIED);
  auto first = held.update(true, true);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "PowerSetRequest (1) : Access is denied.");
  EXPECT_FALSE(held.system());
  EXPECT_FALSE(held.display());
  ASSERT_TRUE(held.update(true, false)) << "the next update tries again on the request left open";
  EXPECT_TRUE(power.held(PowerRequestSystemRequired));
  EXPECT_EQ(power.reasons().size(), 1u);

  ASSERT_TRUE(held.update(false, true));
  power.failCall("PowerClearRequest", ERROR_INVALID_HANDLE);
  auto cleared = held.update(false, false);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().text(), "PowerClearRequest (1) : The handle is invalid.");
  EXPECT_TRUE(held.system());
  EXPECT_TRUE(held.display()) << "a failure leaves the later kind as it was";
  ASSERT_TRUE(held.update(false, false));
  EXPECT_FALSE(power.held(PowerRequestDisplayRequired));
  EXPECT_TRUE(power.reasons().empty());
  EXPECT_EQ(held.handle(), HANDLE{});
}

}  // namespace
}  // namespace vrel::win
