#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/channel.h"
#include "base/task.h"

namespace vrel {
namespace {

TEST(Context, CancelReachesChildrenAndCallbacksOnce) {
  CancelSource parent(Context::background());
  CancelSource child(parent.context());
  int calls = 0;
  CancelCallback cb = child.context().onDone([&] { ++calls; });
  EXPECT_FALSE(child.context().done());
  parent.cancel();
  parent.cancel();
  EXPECT_TRUE(child.context().done());
  EXPECT_TRUE(child.context().err()->is(kCancelled));
  EXPECT_EQ(calls, 1);
}

TEST(Context, CancellingChildLeavesParentAlone) {
  CancelSource parent(Context::background());
  {
    CancelSource child(parent.context());
  }
  EXPECT_FALSE(parent.context().done());
}

TEST(Context, DeadlineOnManualClock) {
  ManualClock clock;
  Context root = Context::background(clock);
  CancelSource outer(root, Deadline::after(clock, 5s));
  CancelSource inner(outer.context(), Deadline::after(clock, 10s));
  EXPECT_EQ(inner.context().deadline().time(), outer.context().deadline().time());
  bool fired = false;
  CancelCallback cb = inner.context().onDone([&] { fired = true; });
  clock.advance(4s);
  EXPECT_FALSE(inner.context().done());
  clock.advance(1s);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(inner.context().err()->is(kDeadlineExceeded));
}

TEST(Context, UnregisteredCallbackDoesNotRun) {
  CancelSource src(Context::background());
  bool fired = false;
  { CancelCallback cb = src.context().onDone([&] { fired = true; }); }
  src.cancel();
  EXPECT_FALSE(fired);
}

TEST(Context, UnregisteringWaitsForARunningCallback) {
  CancelSource src(Context::background());
  std::atomic<bool> entered{false}, finished{false};
  auto cb = std::make_unique<CancelCallback>(src.context().onDone([&] {
    entered = true;
    std::this_thread::sleep_for(30ms);
    finished = true;
  }));
  std::thread canceller([&] { src.cancel(); });
  while (!entered) std::this_thread::yield();
  cb.reset();
  EXPECT_TRUE(finished);
  canceller.join();
}

// Another thread's cancel may still be running when the owner sees the end and drops the
// source; the sanitizer builds show a cancel that touches the source's state afterwards.
TEST(Context, OwnerMayDropTheSourceAsSoonAsItSeesTheEnd) {
  for (int round = 0; round < 500; ++round) {
    auto src = std::make_unique<CancelSource>(Context::background());
    CancelCallback cb = src->context().onDone([] {});
    std::thread canceller([s = src.get()] { s->cancel(); });
    while (waitFirst({&src->context()}) != 0) {
    }
    src.reset();
    canceller.join();
  }
}

TEST(Context, SleepWakesOnCancel) {
  CancelSource src(Context::background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    src.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  Result<void> r = src.context().sleep(10s);
  canceller.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(kCancelled));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Channel, BoundedSendReceiveAndClose) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.trySend(1));
  EXPECT_TRUE(ch.trySend(2));
  EXPECT_FALSE(ch.trySend(3));
  ch.close();
  EXPECT_FALSE(ch.trySend(4));
  Context ctx = Context::background();
  EXPECT_EQ(ch.receive(ctx).value(), 1);
  EXPECT_EQ(ch.receive(ctx).value(), 2);
  Result<int> after = ch.receive(ctx);
  ASSERT_FALSE(after.has_value());
  EXPECT_TRUE(after.error().is(kClosed));
}

TEST(Channel, SendDroppingOldestKeepsTheNewestUntilClosed) {
  Channel<std::string> ch(2);
  for (const char* item : {"a", "b", "c"}) EXPECT_TRUE(ch.sendDroppingOldest(item));
  EXPECT_EQ(ch.tryReceive(), "b");
  EXPECT_EQ(ch.tryReceive(), "c");
  EXPECT_EQ(ch.tryReceive(), std::nullopt);
  ch.close();
  EXPECT_FALSE(ch.sendDroppingOldest("d"));
  EXPECT_EQ(ch.size(), 0u);
}

TEST(Channel, BlockedSendGetsRoomFromReceiver) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.trySend(1));
  Context ctx = Context::background();
  std::thread receiver([&] {
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ch.tryReceive(), 1);
  });
  EXPECT_TRUE(ch.send(ctx, 2).has_value());
  receiver.join();
  EXPECT_EQ(ch.tryReceive(), 2);
}

// A reply channel lives on the receiver's stack: the sender must be done with it once the
// value can be taken.
TEST(Channel, ReceiverMayDropTheChannelAsSoonAsItHasTheValue) {
  for (int round = 0; round < 1000; ++round) {
    auto reply = std::make_unique<Channel<int>>(1);
    std::thread sender([ch = reply.get(), round] { ch->trySend(round); });
    EXPECT_EQ(reply->receive(Context::background()).value(), round);
    reply.reset();
    sender.join();
  }
}

TEST(WaitFirst, PicksReadySourceOrTimer) {
  ManualClock clock;
  Channel<int> a(1), b(1);
  CancelSource src(Context::background(clock));
  ASSERT_TRUE(b.trySend(7));
  EXPECT_EQ(waitFirst({&src.context(), &a, &b}, Deadline::never(), clock), 2u);
  EXPECT_EQ(b.tryReceive(), 7);

  std::atomic<size_t> got{99};
  std::thread waiter([&] { got = waitFirst({&src.context(), &a, &b}, Deadline::after(clock, 1s), clock); });
  while (clock.pendingTimers() == 0) std::this_thread::sleep_for(1ms);
  clock.advance(1s);
  waiter.join();
  EXPECT_EQ(got, 3u);

  std::thread cancelWaiter([&] { got = waitFirst({&src.context(), &a}, Deadline::never(), clock); });
  std::this_thread::sleep_for(10ms);
  src.cancel();
  cancelWaiter.join();
  EXPECT_EQ(got, 0u);
}

TEST(ManualClock, ACancelWaitsForTheCallbackThatAdvanceIsRunning) {
  ManualClock clock;
  std::promise<void> entered, release;
  std::atomic<bool> finished{false};
  const Clock::TimerId id = clock.schedule(clock.now() + 1s, [&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  std::thread advancing([&] { clock.advance(1s); });
  entered.get_future().wait();
  // Whatever the callback uses may go once the cancel returns.
  auto cancelled = std::async(std::launch::async, [&] {
    clock.cancel(id);
    return finished.load();
  });
  EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(cancelled.get());
  advancing.join();
}

TEST(TaskLauncher, CatchesAndReportsThrowingTask) {
  std::mutex mu;
  std::vector<std::string> failures;
  TaskLauncher launcher([&](std::string_view name, std::string_view what) {
    std::lock_guard lock(mu);
    failures.push_back(std::string(name) + ": " + std::string(what));
  });
  std::atomic<int> ran{0};
  launcher.launch("ok", [&] { ++ran; });
  launcher.launch("reader", [] { throw std::runtime_error("boom"); });
  launcher.waitAll();
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "reader: boom");
}

TEST(TaskLauncher, EachTaskHasAThreadOfItsOwnThatEndsWithIt) {
  for (auto threads : {TaskLauncher::Threads::kOnDemand, TaskLauncher::Threads::kOneReady}) {
    SCOPED_TRACE(static_cast<int>(threads));
    std::atomic<int> reused{0};
    std::vector<std::shared_ptr<int>> held;
    {
      TaskLauncher launcher([](std::string_view, std::string_view) {}, threads);
      for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_shared<int>(i));
        launcher.launch("task", [&, owned = held.back()] {
          thread_local bool ranHere = false;
          if (std::exchange(ranHere, true)) ++reused;
        });
        // One at a time, so a thread could be handed on if the launcher kept any.
        launcher.waitAll();
        // What the task held went with it.
        EXPECT_EQ(held.back().use_count(), 1);
      }
      // Tasks that start tasks are waited for too.
      std::atomic<int> inner{0};
      launcher.launch("outer", [&] { launcher.launch("inner", [&] { ++inner; }); });
      launcher.waitAll();
      EXPECT_EQ(inner, 1);
    }
    EXPECT_EQ(reused, 0);
  }
}

}  // namespace
}  // namespace vrel
