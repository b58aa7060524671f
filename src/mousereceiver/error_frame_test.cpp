#include "mousereceiver/error_frame.h"

#include <gtest/gtest.h>

namespace vrel::mousereceiver {
namespace {

TEST(ErrorFrame, CodeIsTheFirstWordFoundInOrder) {
  struct Case {
    Error err;
    std::string_view code;
  };
  const Case cases[] = {
      {wrap(Error::of(kTimedOut), "watchdog lease expired"), "watchdog_expired"},
      {Error("set watchdog deadline: bad descriptor"), "watchdog_expired"},
      {Error("sequence fault: expected 3, received 4"), "sequence_fault"},
      {wrap(Error("leave message requires sequence"), "reject malformed input frame"), "sequence_fault"},
      {Error("movement cycle fault: active 1, received 2"), "cycle_fault"},
      {Error("post-leave drain window expired for cycle 1"), "cycle_fault"},
      {Error("invalid pointer resume cycle"), "cycle_fault"},
      {Error("stale input event exceeded maximum lag: 600ms"), "stale_input"},
      {wrap(Error("duplicate target button-down for left"), "inject mouse button"), "injection_failed"},
      {Error("target does not support keyboard injection"), "injection_failed"},
      {Error("input event monotonic time exceeded maximum lead: 300ms"), "session_error"},
      {Error("movement while pointer paused"), "session_error"},
      {wrap(Error("native drag failed"), "enter remote mode"), "session_error"},
      // A cause holding a word decides even when the outer text does not.
      {Error::withCause("enter remote mode failed", Error("Windows mouse target is already active")),
       "injection_failed"},
      // "sequence" comes before "cycle".
      {Error("sequence and cycle both named"), "sequence_fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err.text());
    EXPECT_EQ(errorFrameCode(c.err), c.code);
  }
}

TEST(ErrorFrame, DetailIsOneLineOfAtMost240Bytes) {
  EXPECT_EQ(errorFrameDetail(Error("a\nb\rc\td")), "a b c d");
  const std::string longText = std::string(239, 'x') + "é and more";
  const std::string detail = errorFrameDetail(Error(longText));
  ASSERT_EQ(detail.size(), 240u);
  EXPECT_EQ(detail, longText.substr(0, 240));  // the split character is the frame writer's to mend
}

TEST(ErrorFrame, CleanEndsAtAnyDepth) {
  EXPECT_TRUE(cleanEnd(Error::of(kEndOfStream)));
  EXPECT_TRUE(cleanEnd(wrap(Error::of(kClosed), "read input frame")));
  EXPECT_TRUE(cleanEnd(Error::of(kCancelled)));
  EXPECT_FALSE(cleanEnd(wrap(Error::of(kTimedOut), "watchdog lease expired")));
  EXPECT_FALSE(cleanEnd(Error("sequence fault: expected 3, received 4")));
}

}  // namespace
}  // namespace vrel::mousereceiver
