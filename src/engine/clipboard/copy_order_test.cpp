#include "engine/clipboard/copy_order.h"

#include <gtest/gtest.h>

#include <functional>

namespace vrel::engine {
namespace {

// One computer's clipboard as the order sees it: its states, its wall clock (off true time by
// `skew` ms) and the copy it holds.
struct Computer {
  std::string id;
  int64_t skew = 0;
  CopyOrder order{};
  uint64_t state = (uint64_t{1} << 32) | 7;  // generation 1
  std::string holds{};

  uint64_t wall(uint64_t at) const { return static_cast<uint64_t>(static_cast<int64_t>(at) + skew); }
  // The person copies `text` at true time `at`; the node first hears of it at `heard`.
  // Returns the stamp the copy is sent with.
  uint64_t copy(std::string text, uint64_t at, uint64_t heard = 0) {
    ++state;
    holds = std::move(text);
    order.localChange(state, wall(heard != 0 ? heard : at), id);
    return order.stampOf(state, wall(heard != 0 ? heard : at));
  }
  // `from`'s copy `text`, stamped `sequence`, arrives; written only when it is the later.
  void receive(const Computer& from, std::string text, uint64_t sequence) {
    order.seen(sequence);
    if (!order.later(sequence, from.id)) return;
    ++state;
    order.written(state, sequence, from.id, 0);
    holds = std::move(text);
  }
};

TEST(CopyOrder, BothComputersEndWithTheLatestCopyWhicheverWayTheirCopiesCross) {
  struct Case {
    std::string name;
    int64_t skewB;
    std::function<void(Computer& a, Computer& b)> run;
    std::string holds;  // on both
  };
  const std::vector<Case> cases = {
      {"B copies 150 ms after A; A's arrives first", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("long", 1000);
         const uint64_t sb = b.copy("short", 1150);
         b.receive(a, "long", sa);
         a.receive(b, "short", sb);
       },
       "short"},
      {"B copies 150 ms after A; B's arrives first", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("long", 1000);
         const uint64_t sb = b.copy("short", 1150);
         a.receive(b, "short", sb);
         b.receive(a, "long", sa);
       },
       "short"},
      {"A's node hears of its long copy late, still before B's copy", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("long", 1000, 1100);
         const uint64_t sb = b.copy("short", 1150);
         b.receive(a, "long", sa);
         a.receive(b, "short", sb);
       },
       "short"},
      {"B's clock 2 s behind, B copies after A's copy reached it", -2000,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("from A", 1000);
         b.receive(a, "from A", sa);
         a.receive(b, "from B", b.copy("from B", 1100));
       },
       "from B"},
      {"the same millisecond: the larger device id, on both", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("from A", 1000);
         const uint64_t sb = b.copy("from B", 1000);
         a.receive(b, "from B", sb);
         b.receive(a, "from A", sa);
       },
       "from B"},
      {"A's copy offered again after B copied over it", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sa = a.copy("from A", 1000);
         b.receive(a, "from A", sa);
         const uint64_t sb = b.copy("from B", 1200);
         b.receive(a, "from A", sa);
         a.receive(b, "from B", sb);
       },
       "from B"},
      {"a later copy of A's goes over B's", 0,
       [](Computer& a, Computer& b) {
         const uint64_t sb = b.copy("from B", 1000);
         a.receive(b, "from B", sb);
         b.receive(a, "from A", a.copy("from A", 1200));
       },
       "from A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Computer a{.id = std::string(32, 'a')};
    Computer b{.id = std::string(32, 'b'), .skew = c.skewB};
    c.run(a, b);
    EXPECT_EQ(a.holds, c.holds);
    EXPECT_EQ(b.holds, c.holds);
  }
}

TEST(CopyOrder, AReportOfAStateBeforeWhatTheClipboardHoldsChangesNothing) {
  CopyOrder order;
  const std::string own(32, 'a');
  const std::string peer(32, 'b');
  order.localChange(5, 1000, own);
  EXPECT_EQ(order.stampOf(5, 9999), 1000u) << "the copy keeps the stamp of when it was first heard of";
  // The peer's copy was written over it; the agent reports the long copy only now.
  order.written(6, 1500, peer, 0);
  order.localChange(5, 2000, own);
  EXPECT_EQ(order.heldState(), 6u);
  EXPECT_EQ(order.stampOf(6, 0), 1500u) << "passed on with the peer's stamp";
  EXPECT_FALSE(order.later(1500, peer)) << "the same copy again";
  // A copy made here after seeing it comes after it, whatever this wall clock says.
  order.localChange(7, 100, own);
  EXPECT_GT(order.stampOf(7, 0), 1500u);
  // Content the order cannot place counts as made when it arrived.
  EXPECT_TRUE(order.written(8, 0, peer, 3000));
  EXPECT_EQ(order.stampOf(8, 0), 3000u);
}

// The person copies the moment a peer's text is written, and the node places that copy before
// it hears back from the write: the copy stays what the clipboard holds, with its own stamp.
TEST(CopyOrder, AWriteHeardOfAfterALaterLocalCopyLeavesThatCopy) {
  CopyOrder order;
  const std::string own(32, 'a');
  const std::string peer(32, 'b');
  order.localChange(9, 2000, own);
  EXPECT_FALSE(order.written(6, 1500, peer, 0));
  EXPECT_EQ(order.heldState(), 9u);
  EXPECT_EQ(order.stampOf(9, 0), 2000u);
  EXPECT_FALSE(order.later(1999, peer));
  order.localChange(10, 0, own);
  EXPECT_GT(order.stampOf(10, 0), 2000u) << "a later copy still comes after the peer's";
}

TEST(CopyOrder, APeersStampAtTheTopOfTheRangeNeverTurnsTheClockBack) {
  CopyOrder order;
  order.seen(UINT64_MAX);
  order.localChange(5, 1000, std::string(32, 'a'));
  EXPECT_EQ(order.stampOf(5, 1000), UINT64_MAX);
  order.localChange(6, 1001, std::string(32, 'a'));
  EXPECT_EQ(order.stampOf(6, 1001), UINT64_MAX);
}

TEST(CopyOrder, ClipboardStatesCompareAcrossTheWrapAndTheGenerations) {
  struct Case {
    uint64_t later;
    uint64_t earlier;
    bool after;
  };
  const uint64_t gen1 = uint64_t{1} << 32;
  const uint64_t gen2 = uint64_t{2} << 32;
  const std::vector<Case> cases = {
      {gen1 | 8, gen1 | 7, true},       {gen1 | 7, gen1 | 7, false},         {gen1 | 7, gen1 | 8, false},
      {gen1 | 2, gen1 | 0xffffffff, true}, {gen2 | 1, gen1 | 0xfffffff0, true}, {gen1 | 9, gen2 | 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.later << " after " << c.earlier);
    EXPECT_EQ(clipboardStateAfter(c.later, c.earlier), c.after);
  }
}

}  // namespace
}  // namespace vrel::engine
