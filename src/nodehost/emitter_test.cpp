#include "nodehost/emitter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vrel::nodehost {
namespace {

using engine::Event;
namespace ev = engine::ev;

// Keeps each write call apart, so a test sees how lines were written.
class RecordingWriter : public Writer {
 public:
  Result<void> write(std::string_view data) override {
    std::lock_guard lock(mu);
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("writer broke");
    }
    if (failNext) {
      failNext = false;
      return Error("broken pipe");
    }
    writes.emplace_back(data);
    return ok();
  }
  std::mutex mu;
  std::vector<std::string> writes;
  bool failNext = false;
  bool throwNext = false;
};

TEST(EventLine, EncodesAsTheUserInterfaceReadsIt) {
  struct Case {
    std::string name;
    Event event;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"keys in ascending order",
       Event{{"event", ev::text("log")}, {"message", ev::text("m")}, {"level", ev::text("info")}},
       R"({"event":"log","level":"info","message":"m"})"},
      {"markup characters escaped",
       Event{{"event", ev::text("error")}, {"message", ev::text("<a href=\"x\">&</a>")}},
       R"({"event":"error","message":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e"})"},
      {"line and paragraph separators escaped",
       Event{{"event", ev::text("e")}, {"message", ev::text("a\u2028b\u2029c\n")}},
       R"({"event":"e","message":"a\u2028b\u2029c\n"})"},
      {"invalid UTF-8 as U+FFFD",
       Event{{"event", ev::text("e")}, {"message", ev::text("bad \xff\xfe end")}},
       R"({"event":"e","message":"bad \ufffd\ufffd end"})"},
      {"never-made list as null, empty ones as [] and {}",
       Event{{"event", ev::text("e")},
             {"a", json::Value()},
             {"b", json::Value::array({})},
             {"c", json::Value::object({})}},
       R"({"a":null,"b":[],"c":{},"event":"e"})"},
      {"numbers as given",
       Event{{"event", ev::text("e")}, {"n", ev::integer(-3)}, {"f", *ev::of(0.1)}, {"g", *ev::of(1e21)}},
       R"({"event":"e","f":0.1,"g":1e+21,"n":-3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = encodeEventLine(c.event);
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(*line, c.line + "\n");
  }
}

TEST(Emitter, WritesEachLineWholeWithOneWriteUnderConcurrency) {
  RecordingWriter out;
  Emitter emitter(out);
  const std::string big(200000, 'x');
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          emitter.emit(Event{{"event", ev::text("log")}, {"n", ev::integer(t * 1000 + i)}, {"m", ev::text(big)}});
        }
      });
    }
  }
  ASSERT_EQ(out.writes.size(), static_cast<size_t>(kThreads * kEach));
  for (const std::string& w : out.writes) {
    ASSERT_EQ(w.back(), '\n');
    ASSERT_EQ(w.find('\n'), w.size() - 1);
    auto parsed = json::parse(std::string_view(w).substr(0, w.size() - 1), json::kStrict);
    ASSERT_TRUE(parsed) << parsed.error().text();
  }
}

TEST(Emitter, NoLineIsLongerThanTheUserInterfaceReads) {
  RecordingWriter out;
  Emitter emitter(out);
  auto withText = [](std::string_view name, size_t length) {
    return Event{{"event", ev::text(name)}, {"m", ev::text(std::string(length, 'x'))}};
  };
  // The bytes around the text: {"event":"…","m":"…"} and the line feed.
  const size_t around = encodeEventLine(withText("e", 0))->size();
  const size_t aroundLong = encodeEventLine(withText("files_received", 0))->size();
  emitter.emit(withText("e", kMaxEventLineBytes - around));
  // One byte more; escapes count as they are written.
  emitter.emit(withText("files_received", kMaxEventLineBytes - aroundLong + 1));
  emitter.emit(Event{{"event", ev::text("e")}, {"m", ev::text(std::string(kMaxEventLineBytes / 4, '<'))}});
  ASSERT_EQ(out.writes.size(), 3u);
  EXPECT_EQ(out.writes[0].size(), kMaxEventLineBytes);
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_LE(out.writes[i].size(), 200u);
    auto notice = json::parse(std::string_view(out.writes[i]).substr(0, out.writes[i].size() - 1), json::kStrict);
    ASSERT_TRUE(notice) << notice.error().text();
    EXPECT_EQ(*notice->find("event")->asString(), "log");
    EXPECT_EQ(*notice->find("level")->asString(), "warning");
    EXPECT_TRUE(notice->find("time_utc")->asString());
  }
  EXPECT_EQ(*json::parse(std::string_view(out.writes[1]).substr(0, out.writes[1].size() - 1), json::kStrict)
                 ->find("message")
                 ->asString(),
            std::string(kLogEventTooLong) + "files_received (524289 octets)");
}

TEST(Emitter, AFailedOrBrokenWriteDropsOnlyThatEvent) {
  RecordingWriter out;
  Emitter emitter(out);
  out.failNext = true;
  emitter.emit(Event{{"event", ev::text("first")}});
  out.throwNext = true;
  emitter.emit(Event{{"event", ev::text("second")}});
  emitter.func()(Event{{"event", ev::text("third")}});
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], "{\"event\":\"third\"}\n");
}

}  // namespace
}  // namespace vrel::nodehost
