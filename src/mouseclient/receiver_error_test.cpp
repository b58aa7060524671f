#include "mouseclient/receiver_error.h"

#include <gtest/gtest.h>

namespace vrel::mouseclient {
namespace {

TEST(ReceiverError, TextsAndRecognitionThroughWrapping) {
  struct Case {
    ReceiverError refusal;
    std::string want;
  };
  const Case cases[] = {
      {{"session_busy", ""}, "remote receiver error: session_busy"},
      {{"watchdog_expired", "watchdog lease expired: i/o timeout"},
       "remote receiver watchdog_expired: watchdog lease expired: i/o timeout"},
      {{"odd: code", "a: b"}, "remote receiver odd: code: a: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.refusal.Error(), c.want);
    const Error err = wrap(wrap(c.refusal.toError(), "start source session"), "sharing");
    EXPECT_EQ(err.text(), "sharing: start source session: " + c.want);
    EXPECT_TRUE(err.is(ErrReceiver));
    auto found = ReceiverError::from(err);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Code, c.refusal.Code);
    EXPECT_EQ(found->Detail, c.refusal.Detail);
  }
}

TEST(ReceiverError, APeersTextsAreCleanedBeforeTheyGoAnyFurther) {
  const ReceiverError refusal = ReceiverError::fromPeer("busy\n[fake] line", "a\x1b[31mred\u2028b\tc" + std::string(300, 'x'));
  EXPECT_EQ(refusal.Code, "busy [fake] line");
  EXPECT_EQ(refusal.Detail, "a [31mred b c" + std::string(256 - 13, 'x'));
  EXPECT_EQ(ReceiverError::fromPeer("session_busy", "").Code, "session_busy");
}

TEST(ReceiverError, OtherErrorsCarryNone) {
  EXPECT_FALSE(ReceiverError::from(Error("remote receiver error: session_busy")));
  EXPECT_FALSE(ReceiverError::from(wrap(Error::of(kTimedOut), "read")));
  EXPECT_FALSE(Error("x").is(ErrReceiver));
}

}  // namespace
}  // namespace vrel::mouseclient
