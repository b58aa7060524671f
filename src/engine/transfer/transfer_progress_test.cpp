// The progress events of one transfer on a clock the test moves: what is dropped, the rate
// they show and the time left.
#include "engine/transfer/transfer_progress.h"

#include <gtest/gtest.h>

#include "engine/core/engine_test_support.h"

namespace vrel::engine {
namespace {

using testing::textOf;

struct Shown {
  std::string status;
  int64_t done = 0, total = 0, rate = 0, secondsLeft = 0;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.status << " " << s.done << "/" << s.total << " at " << s.rate << " B/s, " << s.secondsLeft << " s";
  }
};

int64_t integerOf(const Event& e, std::string_view key) { return std::stoll(ev::find(e, key)->numberLiteral()); }

class Progress : public ::testing::Test {
 protected:
  void report(std::string_view status, int64_t done, int64_t total) {
    progress.report(status, done, total, status == kStatusFailed ? "raison" : "message");
  }
  std::vector<Shown> shown() const {
    std::vector<Shown> out;
    for (const Event& e : events) {
      out.push_back({textOf(e, "status"), integerOf(e, "bytes_done"), integerOf(e, "bytes_total"),
                     integerOf(e, "bytes_per_second"), integerOf(e, "seconds_remaining")});
    }
    return out;
  }

  ManualClock clock;
  std::vector<Event> events;
  TransferProgress progress{clock, [this](const Event& e) { events.push_back(e); }, "a:7", "send", "b", 3};
};

TEST_F(Progress, AnEventCarriesTheTransferAndItsStatus) {
  report(kStatusPreparing, 0, 0);
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(textOf(e, "event"), "clipboard_transfer");
  EXPECT_EQ(textOf(e, "id"), "a:7");
  EXPECT_EQ(textOf(e, "direction"), "send");
  EXPECT_EQ(textOf(e, "peer_id"), "b");
  EXPECT_EQ(textOf(e, "message"), "message");
  EXPECT_EQ(integerOf(e, "items"), 3);
  EXPECT_EQ(shown()[0], (Shown{"preparing", 0, 0, 0, 0}));
}

TEST_F(Progress, TransferringEventsComeAtMostEvery100msWithASmoothedRate) {
  report(kStatusPreparing, 0, 0);
  report(kStatusTransferring, 0, 10'000'000);  // at once: dropped
  clock.advance(125ms);
  report(kStatusTransferring, 1'000'000, 10'000'000);  // the first sample is the rate
  clock.advance(50ms);
  report(kStatusTransferring, 1'500'000, 10'000'000);  // 50 ms on: dropped, the rate kept
  clock.advance(75ms);
  report(kStatusTransferring, 2'000'000, 10'000'000);  // 1,000,000 bytes since the last event
  clock.advance(250ms);
  report(kStatusTransferring, 4'000'000, 10'000'000);
  clock.advance(500ms);
  report(kStatusTransferring, 5'000'000, 10'000'000);  // a slower stretch of 2 MB/s
  // A terminal status comes at once, and nothing after it.
  clock.advance(10ms);
  report(kStatusCompleted, 10'000'000, 10'000'000);
  clock.advance(1s);
  report(kStatusTransferring, 10'000'000, 10'000'000);
  report(kStatusFailed, 0, 0);

  EXPECT_EQ(shown(), (std::vector<Shown>{
                         {"preparing", 0, 0, 0, 0},
                         {"transferring", 1'000'000, 10'000'000, 8'000'000, 2},
                         {"transferring", 2'000'000, 10'000'000, 8'000'000, 1},
                         {"transferring", 4'000'000, 10'000'000, 8'000'000, 1},
                         // 2 MB/s / 4 + 8 MB/s × 3/4 = 6.5 MB/s.
                         {"transferring", 5'000'000, 10'000'000, 6'500'000, 1},
                         {"completed", 10'000'000, 10'000'000, 6'500'000, 0},
                     }));
}

TEST_F(Progress, TheTimeLeftRoundsUpAndABackwardStepKeepsTheRate) {
  report(kStatusPreparing, 0, 0);
  clock.advance(1s);
  report(kStatusTransferring, 1000, 10'500);  // 1,000 B/s: 9,500 bytes left take 9.5 s
  clock.advance(1s);
  report(kStatusTransferring, 500, 10'500);  // fewer bytes than before: no sample
  clock.advance(1s);
  report(kStatusCancelled, 500, 10'500);
  EXPECT_EQ(shown(), (std::vector<Shown>{
                         {"preparing", 0, 0, 0, 0},
                         {"transferring", 1000, 10'500, 1000, 10},
                         {"transferring", 500, 10'500, 1000, 10},
                         {"cancelled", 500, 10'500, 1000, 10},
                     }));
}

}  // namespace
}  // namespace vrel::engine
