#include "nodehost/ui_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vrel::nodehost {
namespace {

using namespace std::chrono_literals;

// Standard input as the node sees it: one line per read, waiting when nothing is left until
// more is written or the input ends.
class ScriptedInput : public Reader {
 public:
  void write(std::string_view data) {
    std::lock_guard lock(mu_);
    pending_ += data;
    cv_.notify_all();
  }
  void end() {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  int readsServed() {
    std::lock_guard lock(mu_);
    return served_;
  }
  Result<size_t> read(std::span<char> buffer) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !pending_.empty() || ended_; });
    if (pending_.empty()) return Error::of(kEndOfStream);
    const size_t feed = pending_.find('\n');
    size_t n = std::min(buffer.size(), feed == std::string::npos ? pending_.size() : feed + 1);
    std::memcpy(buffer.data(), pending_.data(), n);
    pending_.erase(0, n);
    ++served_;
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string pending_;
  bool ended_ = false;
  int served_ = 0;
};

class Recorder {
 public:
  engine::EmitFunc emit() {
    return [this](const engine::Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(*engine::ev::find(e, "message")->asString());
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<engine::Event> events_;
};

std::vector<std::string> drain(CommandQueue& queue) {
  std::vector<std::string> names;
  while (auto c = queue.tryReceive()) names.push_back(c->Command);
  return names;
}

engine::Command named(std::string name) {
  engine::Command c;
  c.Command = std::move(name);
  return c;
}

std::string commandLine(std::string_view name) { return "{\"command\":\"" + std::string(name) + "\"}\n"; }

struct Fixture {
  ScriptedInput input;
  LineReader lines{input, kMaxUICommandBytes, kReaderStartBytes};
  CommandQueue commands{kCommandQueuePlaces};
  CancelSource stop{Context::background()};
  Recorder recorder;
  std::mutex handledMu;
  std::vector<std::string> handled;
  CommandHandler handle = [this](const engine::Command& c) {
    std::lock_guard lock(handledMu);
    handled.push_back(c.Command);
  };

  std::optional<Error> read() { return readUICommands(stop.context(), lines, commands, handle, recorder.emit()); }
};

TEST(UiReader, AnUndecodableLineIsAnsweredAndTheNextLineIsRead) {
  Fixture f;
  f.input.write(
      "\n"
      "   \n"
      "{\"command\":\"snapshot\",\"bogus\":1}\n"
      "{\"command\":5}\n"
      "[\"snapshot\"]\n"
      "{\"command\":\"first\"} and text after it\r\n"
      "{\"COMMAND\":\"ignored\",\"command\":\"second\"}\n"
      "{\"command\":\"last without a line feed\"}");
  f.input.end();
  EXPECT_FALSE(f.read());
  EXPECT_EQ(f.recorder.messages(), std::vector<std::string>(5, std::string(kInvalidCommand)));
  EXPECT_EQ(drain(f.commands), (std::vector<std::string>{"first", "second", "last without a line feed"}));
}

TEST(UiReader, ShutdownIsTheLastLineRead) {
  Fixture f;
  f.input.write(commandLine("stop") + commandLine("shutdown") + commandLine("after") + "not json\n");
  EXPECT_FALSE(f.read());
  EXPECT_EQ(drain(f.commands), (std::vector<std::string>{"stop", "shutdown"}));
  EXPECT_TRUE(f.recorder.messages().empty());
}

// A command line of exactly `bytes` bytes before its ending.
std::string paddedCommand(size_t bytes) {
  const std::string head = "{\"command\":\"long\",\"profile_name\":\"";
  return head + std::string(bytes - head.size() - 2, 'p') + "\"}";
}

TEST(UiReader, LineLimit) {
  struct Case {
    std::string name;
    std::string input;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"524,287 bytes and a line feed", paddedCommand(524287) + "\n", false},
      {"524,286 bytes, carriage return and line feed", paddedCommand(524286) + "\r\n", false},
      {"524,287 bytes, carriage return and line feed", paddedCommand(524287) + "\r\n", true},
      {"524,288 bytes and a line feed", paddedCommand(524288) + "\n", true},
      {"524,287 bytes as the last line", paddedCommand(524287), false},
      {"524,288 bytes as the last line", paddedCommand(524288), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.input.write(c.input);
    f.input.end();
    auto failure = f.read();
    EXPECT_EQ(failure.has_value(), c.fails);
    if (failure) {
      EXPECT_TRUE(failure->is(ErrLineTooLong)) << failure->text();
    }
    EXPECT_EQ(drain(f.commands).size(), c.fails ? 0u : 1u);
    EXPECT_LE(f.lines.bufferBytes(), kMaxUICommandBytes);
  }
}

TEST(UiReader, AnOverlongLineFailsWithoutWaitingForItsEnd) {
  Fixture f;
  f.input.write(std::string(kMaxUICommandBytes, 'x'));  // and the input stays open
  auto failure = f.read();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->is(ErrLineTooLong));
}

TEST(UiReader, AFullQueueStopsReadingUntilACommandIsTaken) {
  Fixture f;
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += commandLine("c" + std::to_string(i));
  f.input.write(lines);
  std::jthread reader([&] { EXPECT_FALSE(f.read()); });

  const auto settled = [&](int reads) {
    for (int i = 0; i < 200 && f.input.readsServed() < reads; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // room for a read too many
    return f.input.readsServed();
  };
  // 16 queued and the 17th held by the reader.
  EXPECT_EQ(settled(17), 17);
  EXPECT_EQ(f.commands.size(), kCommandQueuePlaces);
  ASSERT_TRUE(f.commands.tryReceive());
  EXPECT_EQ(settled(18), 18);
  EXPECT_EQ(f.commands.size(), kCommandQueuePlaces);

  f.stop.cancel();  // the reader waiting for room gives up
  reader.join();
  EXPECT_EQ(f.input.readsServed(), 18);
}

TEST(UiReader, DragTargetCommandsRunAtOnceBesideTheDispatchersCommand) {
  Fixture f;
  std::mutex mu;
  std::condition_variable cv;
  bool longRunning = false;
  bool release = false;
  std::vector<std::string> order;
  const CommandHandler handle = [&](const engine::Command& c) {
    std::unique_lock lock(mu);
    order.push_back(c.Command);
    cv.notify_all();
    if (c.Command == "long") {
      longRunning = true;
      cv.wait(lock, [&] { return release; });
    }
  };
  Channel<Result<void>> engineDone(1);
  std::jthread dispatcher([&] { EXPECT_FALSE(dispatchUICommands(f.stop.context(), f.commands, engineDone, handle)); });
  std::jthread reader([&] {
    EXPECT_FALSE(readUICommands(f.stop.context(), f.lines, f.commands, handle, f.recorder.emit()));
    f.commands.close();
  });

  f.input.write(commandLine("long"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return longRunning; }));
  }
  f.input.write(commandLine("queued") + commandLine("drag_target_started") + commandLine("drag_target_ready") +
                commandLine("drag_target_ended"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"long", "drag_target_started", "drag_target_ready", "drag_target_ended"}));
    EXPECT_EQ(f.commands.size(), 1u);  // "queued" waits for the dispatcher
    release = true;
    cv.notify_all();
  }
  f.input.end();
  reader.join();
  dispatcher.join();
  EXPECT_EQ(order.back(), "queued");
}

TEST(UiDispatcher, HandsOverInOrderUntilTheQueueIsClosedAndEmpty) {
  Fixture f;
  for (std::string name : {"a", "b", "c"}) ASSERT_TRUE(f.commands.trySend(named(name)));
  f.commands.close();
  Channel<Result<void>> engineDone(1);
  EXPECT_FALSE(dispatchUICommands(f.stop.context(), f.commands, engineDone, f.handle));
  EXPECT_EQ(f.handled, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UiDispatcher, TheEnginesEndIsReturnedWithItsResult) {
  Fixture f;
  Channel<Result<void>> engineDone(1);
  ASSERT_TRUE(engineDone.trySend(Error("listener gone")));
  auto result = dispatchUICommands(f.stop.context(), f.commands, engineDone, f.handle);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "listener gone");
}

TEST(UiDispatcher, TheStopWinsOverWaitingCommands) {
  Fixture f;
  ASSERT_TRUE(f.commands.trySend(named("a")));
  f.stop.cancel();
  Channel<Result<void>> engineDone(1);
  EXPECT_FALSE(dispatchUICommands(f.stop.context(), f.commands, engineDone, f.handle));
  EXPECT_TRUE(f.handled.empty());
}

TEST(UiDispatcher, AHandlerErrorBecomesAnErrorEventAsItReads) {
  Recorder recorder;
  const auto failing = [](const engine::Command&) -> Result<void> { return Error("peer_id is required\nsecond line"); };
  handleAndReport(failing, recorder.emit(), named("pair"));
  handleAndReport([](const engine::Command&) -> Result<void> { return ok(); }, recorder.emit(), engine::Command{});
  EXPECT_EQ(recorder.messages(), std::vector<std::string>{"peer_id is required\nsecond line"});
}

}  // namespace
}  // namespace vrel::nodehost
