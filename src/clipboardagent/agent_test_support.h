// Helpers of the agent's tests: an output that collects lines, and the agent run in process on
// a test's desktop with a manual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/instrumented.h"
#include "base/json.h"
#include "base/pipe.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "clipboardagent/agent.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/constants.h"
#include "win/kernel_objects.h"

namespace vrel::clipboardagent::test_support {

using namespace std::chrono_literals;

// Collects whole lines; a test may hold every write until it opens the gate.
class LineSink final : public Writer {
 public:
  Result<void> write(std::string_view data) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
    text_ += data;
    cv_.notify_all();
    return ok();
  }
  void gate(bool open) {
    std::lock_guard lock(mu_);
    open_ = open;
    cv_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return split();
  }
  // Waits up to 30 s, ten times that in a sanitizer build (which decodes a 90 MiB request for
  // minutes on a busy machine), for a line from `from` on that `match` accepts; its index or -1.
  int waitFor(const std::function<bool(const std::string&)>& match, size_t from = 0) {
    std::unique_lock lock(mu_);
    int found = -1;
    cv_.wait_for(lock, 30s * kInstrumentedSlowdown, [&] {
      const auto all = split();
      for (size_t i = from; i < all.size(); ++i) {
        if (match(all[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::vector<std::string> split() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl = text_.find('\n'); nl != std::string::npos; nl = text_.find('\n', start)) {
      out.push_back(text_.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  bool open_ = true;
};

inline bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

// The clipboard marker as the agent writes it: NUL-terminated UTF-16 in its registered format.
inline win::ClipboardData markerData(std::string_view text) {
  std::u16string units = utf16::fromUtf8(text);
  units.push_back(u'\0');
  std::vector<std::byte> bytes(units.size() * 2);
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return win::ClipboardData{0, u"VrelDariroClipboardOriginV1", bytes};
}

inline int nextRun() {
  static std::atomic<int> count{0};
  return ++count;
}

// The agent's loop on a thread of its own, on a new desktop and a manual clock; requests go
// through a real pipe.
class AgentRun {
 public:
  AgentRun() : desktop(win::Desktop::create()) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    input_ = std::move(*PipeReader::adopt(UniqueFd(fds[0])));
    requests_ = std::move(*PipeWriter::adopt(UniqueFd(fds[1])));
    options.parentPid = 4242;
    options.currentParent = [this] { return parent.load(); };
    options.clock = &clock;
    options.temporaryFolder = temp.path();
    options.namedEvents = &events;
  }
  ~AgentRun() {
    requests_->close();
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    thread_ = std::thread([this] { exitCode = runAgent(*desktop, *input_, sink, options); });
    // Started once its export folder exists.
    for (int i = 0; i < 500 && exportFolders().empty() && !ended(); ++i) std::this_thread::sleep_for(2ms);
  }
  void send(const std::string& line) { ASSERT_TRUE(requests_->write(line + "\n")); }
  void closeInput() { requests_->close(); }
  // Waits for the end of the agent; false after 5 s.
  bool join() {
    for (int i = 0; i < 2500 && !ended(); ++i) std::this_thread::sleep_for(2ms);
    if (!ended()) return false;
    thread_.join();
    return true;
  }
  bool ended() const { return exitCode.load() >= 0; }
  // Moves the manual clock in small steps, letting the agent run, until `done` or `limit`;
  // then waits up to 10 s more for `done` with the clock still.
  bool advanceUntil(const std::function<bool()>& done, Duration limit = 2s) {
    for (Duration moved{}; moved <= limit; moved += 5ms) {
      if (done()) return true;
      clock.advance(5ms);
      std::this_thread::sleep_for(1ms);
    }
    // What the clock set off may still run: decoding 64 MiB takes minutes in a sanitizer build on a busy machine.
    for (int i = 0; i < 60000 && !done(); ++i) std::this_thread::sleep_for(2ms);
    return done();
  }
  // Moves the clock by `d` in small steps.
  void advance(Duration d) {
    for (Duration moved{}; moved < d; moved += 5ms) {
      clock.advance(5ms);
      std::this_thread::sleep_for(1ms);
    }
  }
  std::vector<std::filesystem::path> exportFolders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) {
      if (e.path().filename().string().starts_with("vrel-clipboard-")) found.push_back(e.path());
    }
    return found;
  }
  win::Driver& driver() { return desktop->driver(); }

  std::shared_ptr<win::Desktop> desktop;
  // Named objects of this run alone: the node's keyboard-route event among them.
  win::SharedNamedEvents events{"vrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(nextRun())};
  ManualClock clock;
  TempFolder temp;
  LineSink sink;
  AgentOptions options;
  std::atomic<int64_t> parent{4242};
  std::atomic<int> exitCode{-1};

 private:
  std::unique_ptr<PipeReader> input_;
  std::unique_ptr<PipeWriter> requests_;
  std::thread thread_;
};

// An agent that has served a first ping, so its loop runs and has taken the sequence number.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.start();
    run.send(R"({"command":"ping","request_id":1})");
    ASSERT_EQ(waitFor(R"({"request_id":1,)"), 0);
  }
  // The index of the first line from `from` on that holds `part`; -1 after the sink's wait.
  int waitFor(std::string_view part, size_t from = 0) {
    return run.sink.waitFor([&](const std::string& l) { return contains(l, part); }, from);
  }
  // Moves the clock until a line from `from` on holds `part`; its index or -1.
  int advanceUntil(std::string_view part, size_t from = 0) {
    int found = -1;
    run.advanceUntil([&] {
      const auto lines = run.sink.lines();
      for (size_t i = from; i < lines.size(); ++i) {
        if (contains(lines[i], part)) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  size_t lineCount() { return run.sink.lines().size(); }
  // The agent's lines from `from` on, for a failure's message.
  std::string linesFrom(size_t from) {
    std::string out;
    const auto lines = run.sink.lines();
    for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }
  std::string line(int index) { return run.sink.lines().at(static_cast<size_t>(index)); }
  std::string sequenceText() { return std::to_string(run.driver().clipboard().sequence); }
  // Sends a request and waits for its reply.
  std::string request(const std::string& json, uint64_t id) {
    const size_t from = lineCount();
    run.send(json);
    const int at = waitFor(R"({"request_id":)" + std::to_string(id) + ",", from);
    return at < 0 ? std::string("no reply") : line(at);
  }
  void copy(std::vector<win::ClipboardData> formats) { ASSERT_TRUE(run.driver().copy(formats)); }

  AgentRun run;
};

// An explorer window of the Windows folder's explorer.exe with its file view, and an editor.
class ProjectionTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    explorer = window(u"CabinetWClass", kExplorerPid, u"C:\\Windows\\explorer.exe");
    fileView = child(u"SHELLDLL_DefView", explorer);
    ASSERT_TRUE(run.driver().setFocus(fileView));
    editor = window(u"Notepad", 5000, u"C:\\Windows\\notepad.exe");
    ASSERT_TRUE(run.driver().setFocus(child(u"Edit", editor)));
    ASSERT_TRUE(run.driver().setForeground(editor));
  }
  win::HWND window(std::u16string className, win::DWORD pid, std::u16string image) {
    win::ForeignWindow w;
    w.className = std::move(className);
    w.processId = pid;
    w.imageName = std::move(image);
    w.rect = {0, 0, 800, 600};
    return run.driver().createWindow(w);
  }
  win::HWND child(std::u16string className, win::HWND parent) {
    win::ForeignWindow w;
    w.className = std::move(className);
    w.parent = parent;
    w.rect = {0, 0, 100, 100};
    return run.driver().createWindow(w);
  }
  bool hasDrop() { return run.driver().clipboard().find(win::CF_HDROP) != nullptr; }
  // Brings `hwnd` to the front; the "file_renamed" line that follows, or -1. The clock moves
  // until it comes: a loaded machine can leave the agent's tick for this change to a later
  // step, and any wait of the agent's on the clock (a busy clipboard) would otherwise stall.
  int bringToFront(win::HWND hwnd) {
    const size_t from = lineCount();
    EXPECT_TRUE(run.driver().setForeground(hwnd));
    const int renamed = advanceUntil(R"("event":"file_renamed")", from);
    EXPECT_GE(renamed, 0) << linesFrom(from);
    return renamed;
  }
  // Brings `hwnd` to the front: true when nothing is re-published for it.
  bool nothingFollows(win::HWND hwnd) {
    const size_t from = lineCount();
    EXPECT_TRUE(run.driver().setForeground(hwnd));
    run.advance(100ms);
    std::this_thread::sleep_for(50ms);
    return lineCount() == from;
  }
  void writeText(uint64_t id) {
    ASSERT_TRUE(contains(request(R"({"command":"write_text","request_id":)" + std::to_string(id) +
                                     R"(,"text_b64":"YWJj","marker":"mk"})",
                                 id),
                         R"("ok":true)"));
  }

  static constexpr win::DWORD kExplorerPid = 4000;
  win::HWND explorer{}, fileView{}, editor{};
};

}  // namespace vrel::clipboardagent::test_support
