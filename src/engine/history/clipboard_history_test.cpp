// The clipboard history in a running engine: which copies are recorded, the commands of the
// user interface, entries put back through the clipboard worker, and the hourly expiry.
#include "engine/history/clipboard_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing_files.h"
#include "clipboardadapter/worker.h"
#include "engine/clipboard/scripted_clipboard_test_support.h"
#include "engine/core/engine_test_support.h"
#include "vault/vault.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::logged;
using testing::named;

// A clipboard worker that reports the test's copies and records what the engine writes.
class RecordingClipboard final : public clipboardadapter::NativeWorker, public clipboardadapter::ImageWriter {
 public:
  struct Write {
    std::string kind;
    std::vector<std::string> paths;
    std::string content;  // the text, the image, or the first file's bytes while it was written
    std::string marker;
    friend bool operator==(const Write&, const Write&) = default;
  };

  Result<void> Close() override {
    events_->close();
    return ok();
  }
  bool EventCurrent(const clipboardadapter::Event&) const override { return true; }
  std::shared_ptr<Channel<clipboardadapter::Event>> Events() const override { return events_; }
  uint64_t Sequence() const override { return 7; }
  Result<uint64_t> WriteFiles(const Context&, std::string_view kind, const std::vector<std::string>& paths,
                              std::string_view marker, uint64_t) override {
    TRY(record({std::string(kind), paths, readText(paths.front()), std::string(marker)}));
    return Sequence();
  }
  Result<void> WriteText(const Context&, std::string_view text, std::string_view marker) override {
    return record({"text", {}, std::string(text), std::string(marker)});
  }
  Result<uint64_t> WriteTextExpecting(const Context& ctx, std::string_view text, std::string_view marker,
                                      uint64_t) override {
    TRY(WriteText(ctx, text, marker));
    return Sequence();
  }
  Result<void> WriteImageBytes(const Context&, std::string_view bytes) override {
    return record({"image", {}, std::string(bytes), ""});
  }

  void copy(clipboardadapter::Event event) { ASSERT_TRUE(events_->trySend(std::move(event))); }
  std::vector<Write> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  Result<void> record(Write write) {
    std::lock_guard lock(mu_);
    writes_.push_back(std::move(write));
    return ok();
  }
  const std::shared_ptr<Channel<clipboardadapter::Event>> events_ =
      std::make_shared<Channel<clipboardadapter::Event>>(64);
  mutable std::mutex mu_;
  std::vector<Write> writes_;
};

clipboardadapter::Event text(std::string body, std::string marker = {}) {
  return {.Kind = "text", .Paths = {}, .Text = std::move(body), .Marker = std::move(marker), .Bytes = 0,
          .LocalSequence = 1};
}
clipboardadapter::Event content(std::string kind, std::vector<std::string> paths) {
  return {.Kind = std::move(kind), .Paths = std::move(paths), .Text = {}, .Marker = {}, .Bytes = 0,
          .LocalSequence = 1};
}

std::function<bool(const Event&)> warningStarting(std::string start) {
  return [start](const Event& e) {
    return testing::nameOf(e) == "log" && testing::textOf(e, "level") == "warning" &&
           testing::textOf(e, "message").starts_with(start);
  };
}

struct Line {
  std::string id;
  std::string preview;
  bool available = false;
};

class EngineHistory : public testing::EngineFolders {
 protected:
  void SetUp() override {
    EngineFolders::SetUp();
    config = configFor("poste", log);
    config.testClipboardWorker = [this]() -> Result<std::shared_ptr<clipboardadapter::NativeWorker>> {
      return std::shared_ptr<clipboardadapter::NativeWorker>(worker);
    };
    config.testHistoryClock = &clock;
    received = fs::path(config.DataDirectory) / "Clipboard Transfers";
  }
  void TearDown() override {
    running.reset();
    engine.reset();
    EngineFolders::TearDown();
  }
  // Starts the engine with the history on (and `withText` for the clipboard text setting).
  void start(bool withText = true, bool run = true) {
    engine = newEngine(config);
    ASSERT_TRUE(engine);
    setHistory(true, withText);
    if (run) running = std::make_unique<testing::Running>(*engine);
  }
  void setHistory(bool on, bool withText = true) {
    store::Configuration settings = engine->store().Configuration();
    settings.ClipboardHistory = on;
    settings.ClipboardText = withText;
    ASSERT_TRUE(engine->store().SetConfiguration(settings));
  }
  std::string refusal(const Command& command) {
    auto done = engine->Handle(command);
    return done ? std::string() : done.error().text();
  }
  static Command command(std::string name, std::string id = {}) {
    Command c;
    c.Command = std::move(name);
    c.HistoryID = std::move(id);
    return c;
  }
  std::vector<Line> list() {
    const size_t from = log.events().size();
    EXPECT_TRUE(engine->Handle(command("clipboard_history_list")));
    const int at = log.waitFor(named("clipboard_history"), std::chrono::seconds(10), from);
    EXPECT_GE(at, 0);
    std::vector<Line> lines;
    if (at < 0) return lines;
    const Event listed = log.events()[static_cast<size_t>(at)];
    for (const json::Value& entry : *ev::find(listed, "entries")->asArray()) {
      lines.push_back({*entry.find("id")->asString(), *entry.find("preview")->asString(),
                       *entry.find("available")->asBool()});
    }
    return lines;
  }
  std::vector<std::string> previews() {
    std::vector<std::string> out;
    for (const Line& line : list()) out.push_back(line.preview);
    return out;
  }
  // Lists until `count` entries are there: recording runs on its own task.
  std::vector<Line> waitEntries(size_t count) {
    std::vector<Line> lines;
    for (int i = 0; i < 500; ++i) {
      lines = list();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    }
    return lines;
  }

  Config config;
  EventLog log;
  ManualClock clock;
  fs::path received;
  std::shared_ptr<RecordingClipboard> worker = std::make_shared<RecordingClipboard>();
  std::unique_ptr<Engine> engine;
  std::unique_ptr<testing::Running> running;
};

TEST_F(EngineHistory, LocalCopiesAreRecordedAndPutBackWithoutMarker) {
  start(/*withText=*/false);
  EXPECT_LT(log.waitFor([](const Event& e) { return testing::textOf(e, "message").starts_with("Historique chiffré"); },
                        0ms), 0);
  worker->copy(text("premier"));
  worker->copy(text("écrit par le nœud", testing::kProbeMarker));
  worker->copy(content("unsupported", {}));
  worker->copy(text("second\nligne"));
  worker->copy(text("second\nligne"));
  ASSERT_EQ(waitEntries(2).size(), 2u);
  const std::vector<Line> lines = list();
  ASSERT_EQ(lines.size(), 2u) << "marked, unsupported and repeated copies are not recorded";
  EXPECT_EQ(lines[0].preview, "second ligne");
  EXPECT_EQ(lines[1].preview, "premier");

  ASSERT_TRUE(engine->Handle(command("clipboard_history_select", lines[1].id)));
  EXPECT_EQ(worker->writes(), (std::vector<RecordingClipboard::Write>{{"text", {}, "premier", ""}}));
  EXPECT_EQ(refusal(command("clipboard_history_select", "inconnu")), kErrHistoryEntryMissing);

  // Off: nothing more is recorded, and what is kept stays.
  setHistory(false, false);
  worker->copy(text("ignoré"));
  engine->queueClipboardHistory(text("reçu"));
  worker->copy(text("repère", testing::kProbeMarker));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(previews(), (std::vector<std::string>{"second ligne", "premier"}));

  ASSERT_TRUE(engine->Handle(command("clipboard_history_clear")));
  EXPECT_TRUE(list().empty());
}

TEST_F(EngineHistory, ReceivedContentIsKeptByReferenceAndLocalContentByValue) {
  start();
  fs::create_directories(received / "copy-1");
  const std::string receivedImage = (received / "copy-1" / "photo.png").string();
  writeText(receivedImage, "received png");
  fs::create_directories(received / "copy-2");
  const std::string receivedText = (received / "copy-2" / "text.txt").string();
  writeText(receivedText, "reçu riche");
  const std::string localFolder = (testing::EngineFolders::root / "agent-temp").string();
  fs::create_directories(localFolder);
  const std::string localImage = localFolder + "/clip.png";
  writeText(localImage, "local png");
  const std::string localText = localFolder + "/text.txt";
  writeText(localText, "local riche");
  const std::string outside = (received / ".." / "copied.txt").string();
  writeText(outside, "copié");

  engine->queueClipboardHistory(content("image", {receivedImage}));
  engine->queueClipboardHistory(content("formats", {receivedText}));
  worker->copy(content("image", {localImage}));
  worker->copy(content("formats", {localText}));
  worker->copy(content("files", {outside}));
  ASSERT_EQ(waitEntries(5).size(), 5u);
  fs::remove(receivedImage);
  fs::remove(receivedText);
  fs::remove(localImage);
  fs::remove(localText);
  fs::remove(outside);

  const std::vector<Line> lines = list();
  ASSERT_EQ(lines.size(), 5u);
  // Newest first; the two queues meet in any order, so find each by its preview.
  auto find = [&](std::string_view preview) {
    auto it = std::ranges::find(lines, preview, &Line::preview);
    EXPECT_NE(it, lines.end()) << preview;
    return it == lines.end() ? Line{} : *it;
  };
  const Line byReference = find("photo.png");
  const Line receivedFormats = find("Image / texte enrichi");
  const Line byValue = find("Image");
  const Line localFormats = find("local riche");
  const Line files = find("copied.txt");
  EXPECT_FALSE(byReference.available);
  EXPECT_FALSE(receivedFormats.available);
  EXPECT_TRUE(byValue.available);
  EXPECT_TRUE(localFormats.available);
  EXPECT_FALSE(files.available);

  EXPECT_EQ(refusal(command("clipboard_history_select", byReference.id)), kErrHistoryImageGone);
  EXPECT_EQ(refusal(command("clipboard_history_select", files.id)), kErrHistoryFilesGone);
  ASSERT_TRUE(engine->Handle(command("clipboard_history_select", byValue.id)));
  ASSERT_TRUE(engine->Handle(command("clipboard_history_select", localFormats.id)));
  const auto writes = worker->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (RecordingClipboard::Write{"image", {}, "local png", ""}));
  EXPECT_EQ(writes[1].kind, "formats");
  EXPECT_EQ(writes[1].content, "local riche") << "the representation was written out for the write";
  EXPECT_EQ(fs::path(writes[1].paths.front()).filename(), "text.txt");
  EXPECT_FALSE(fs::exists(fs::path(writes[1].paths.front()).parent_path())) << "and removed after it";
}

TEST_F(EngineHistory, AFullQueueLosesTheSeventeenthCopyWithAWarning) {
  start(true, /*run=*/false);
  for (int i = 0; i < 17; ++i) engine->queueClipboardHistory(text("copie " + std::to_string(i)));
  EXPECT_GE(log.waitFor(logged("warning", std::string(kLogHistoryFull)), 0ms), 0);
  running = std::make_unique<testing::Running>(*engine);
  const std::vector<Line> lines = waitEntries(16);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.front().preview, "copie 15");
}

TEST_F(EngineHistory, ExpiredEntriesLeaveOnTheHourlyTick) {
  start();
  worker->copy(text("ancien"));
  ASSERT_EQ(waitEntries(1).size(), 1u);
  const fs::path file = fs::path(config.DataDirectory) / "clipboard-history.sealed";
  const std::string before = readText(file);
  clock.advance(24h * 6);  // ticks, nothing expired yet
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(readText(file), before);
  clock.advance(24h * 2);
  std::string after = before;
  for (int i = 0; i < 500 && after == before; ++i) {
    std::this_thread::sleep_for(20ms);
    after = readText(file);
  }
  EXPECT_NE(after, before) << "the tick rewrote the file without the expired entry";
  EXPECT_TRUE(list().empty());
}

TEST_F(EngineHistory, ADamagedHistoryIsSetAsideAndAFreshOneStarts) {
  fs::create_directories(config.DataDirectory);
  const fs::path file = fs::path(config.DataDirectory) / "clipboard-history.sealed";
  // Sealed under a key this folder no longer has: the vault's own text would speak of pairing.
  const std::string foreign = *(*vault::newVault(std::string(32, 'x'))).Seal("clipboard-history", "[]");
  writeText(file, foreign);
  start();
  const int warned = log.waitFor(warningStarting("Historique chiffré illisible, conservé sous « "), 0ms);
  ASSERT_GE(warned, 0);
  const std::string message = testing::textOf(log.events()[static_cast<size_t>(warned)], "message");
  EXPECT_TRUE(message.ends_with(" » ; un nouvel historique commence : clipboard history does not open: altered or "
                                "sealed with another key"))
      << message;
  EXPECT_EQ(message.find("pairing"), std::string::npos);

  std::vector<fs::path> aside;
  for (const auto& item : fs::directory_iterator(config.DataDirectory)) {
    if (item.path().filename().string().starts_with("clipboard-history-damaged-")) aside.push_back(item.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(message.find(aside[0].filename().string()), std::string::npos);
  EXPECT_EQ(readText(aside[0]), foreign) << "kept whole for the person";

  worker->copy(text("après la panne"));
  EXPECT_EQ(waitEntries(1).size(), 1u);
  EXPECT_EQ(previews(), std::vector<std::string>{"après la panne"});
}

TEST_F(EngineHistory, WithoutArchiveTheNodeRunsOnAndRefusesTheCommands) {
  // A history that cannot be read at all, not a damaged file: nothing is set aside.
  const fs::path file = fs::path(config.DataDirectory) / "clipboard-history.sealed";
  fs::create_directories(file);
  engine = newEngine(config);
  ASSERT_TRUE(engine);
  EXPECT_GE(log.waitFor(warningStarting("Historique chiffré indisponible : "), 0ms), 0);
  EXPECT_EQ(refusal(command("clipboard_history_list")), "historique chiffré indisponible");
  EXPECT_EQ(refusal(command("clipboard_history_clear")), kErrHistoryClearUnavailable);
  EXPECT_EQ(refusal(command("clipboard_history_select", "x")), kErrHistorySelectUnavailable);
  Command on;
  on.Command = "set_config";
  on.ClipboardHistory = true;
  EXPECT_EQ(refusal(on), "historique chiffré indisponible");
  EXPECT_TRUE(fs::is_directory(file)) << "nothing is moved or deleted";
}

}  // namespace
}  // namespace vrel::engine
