// The diagnostics page of the real user interface, over the node and clipboard agent it starts:
// a session recorded while a person copies holds the agent's clipboard traces and the node's
// events, and so does its export.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "interface_process.h"
#include "lan_nodes.h"
#include "zipcodec/reader.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kDiagnosticPage = 1105;
constexpr int kRecord = 6500;
constexpr int kMark = 6501;
constexpr int kExport = 6502;
constexpr int kStatus = 6504;
constexpr int kOk = 1;

// The session's events, one a line of its segment.
std::vector<json::Value> sessionEvents(const std::string& lines) {
  std::vector<json::Value> events;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    auto line = json::parse(std::string_view(lines).substr(start, end - start), json::kStrict);
    if (line) events.push_back(std::move(*line));
    start = end + 1;
  }
  return events;
}

// The session's events named `name`.
std::vector<json::Value> eventsNamed(const std::string& lines, std::string_view name) {
  std::vector<json::Value> found;
  for (json::Value& event : sessionEvents(lines)) {
    if (textOf(event, "event") == name) found.push_back(std::move(event));
  }
  return found;
}

// The session's event names in order.
std::vector<std::string> eventNames(const std::string& lines) {
  std::vector<std::string> names;
  for (const json::Value& event : sessionEvents(lines)) names.push_back(textOf(event, "event"));
  return names;
}

class InterfaceDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hosts = LanHosts::create(1);
    if (!hosts) {
      if (std::getenv("CI") != nullptr) FAIL() << "scenarios on a host must run under CI: " << hosts.error().text();
      GTEST_SKIP() << "network namespaces are not available here (" << hosts.error().text() << ")";
    }
    hosts_ = std::move(*hosts);
    const std::string app = folder_.path() + "/app";
    installInterface(app);
    ui_.emplace(app, (*hosts_)[0].netns, folder_.path() + "/a", "Poste A-machine");
    ASSERT_NE(ui_->mainWindow(), 0u);
    ASSERT_TRUE(eventually([&] { return ui_->log().find("Moteur prêt") != std::string::npos; })) << ui_->log();
    ASSERT_TRUE(ui_->click(kDiagnosticPage));
  }
  void TearDown() override {
    ui_.reset();
    hosts_.reset();
  }

  std::string controlText(int id) {
    auto shown = ui_->control(id);
    return shown ? textOf(*shown, "text") : "";
  }
  // Starts a session and waits until it holds the node's answer to the tracing request.
  void startRecording() {
    ASSERT_TRUE(ui_->click(kRecord));
    ASSERT_TRUE(eventually([&] { return controlText(kRecord) == "Arrêter l’enregistrement"; }));
    EXPECT_EQ(controlText(kStatus),
              "Enregistrement actif — événements Dariro et métadonnées système. Rapports conservés après "
              "redémarrage (256 Mio max).");
    ASSERT_TRUE(eventually([&] {
      (void)ui_->click(kMark);  // flushes what was recorded
      return !eventsNamed(segment(), "diagnostic_capture").empty();
    })) << segment();
  }
  // The running session's first segment, as far as it is written.
  std::string segment() {
    const auto found = filesNamed(ui_->dataFolder() + "/Diagnostics", "events-0001.jsonl");
    return found.size() == 1 ? readText(found.front()) : "";
  }

  TempFolder folder_;
  std::unique_ptr<LanHosts> hosts_;
  std::optional<InterfaceProcess> ui_;
};

TEST_F(InterfaceDiagnostics, ACopyWhileRecordingLeavesClipboardTracesAndNodeEventsInTheSessionAndItsExport) {
  ASSERT_NO_FATAL_FAILURE(startRecording());

  // The person copies in another program; the marker flushes what was recorded.
  ASSERT_TRUE(ui_->desktop().copyText("Compte rendu de la réunion"));
  ASSERT_TRUE(eventually([&] {
    (void)ui_->click(kMark);
    return !eventsNamed(segment(), "clipboard_api").empty();
  })) << segment();
  const std::string recorded = segment();
  // The node's answer to the tracing request, and the settings of its snapshot.
  const auto capture = eventsNamed(recorded, "diagnostic_capture");
  ASSERT_FALSE(capture.empty()) << recorded;
  const json::Value* data = capture.front().find("data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(flagOf(*data, "enabled"), true);
  EXPECT_EQ(flagOf(*data, "ok"), true);
  EXPECT_FALSE(eventsNamed(recorded, "dariro_settings").empty()) << recorded;
  EXPECT_FALSE(eventsNamed(recorded, "user_crash_marker").empty());
  // Metadata only: the copied text is nowhere.
  EXPECT_EQ(recorded.find("Compte rendu"), std::string::npos);

  // The export says where it wrote the zip, which holds the same traces.
  ASSERT_TRUE(ui_->click(kExport));
  auto shown = ui_->answerBox(kOk);
  ASSERT_TRUE(shown) << shown.error().text();
  const std::string prefix = "Rapport enregistré :\r\n";
  ASSERT_TRUE(shown->starts_with(prefix)) << *shown;
  const std::string zipPath = shown->substr(prefix.size());
  EXPECT_EQ(fs::path(zipPath).parent_path(), fs::path(ui_->dataFolder()) / "Diagnostics");
  auto zip = zipcodec::ZipReader::open(zipPath);
  ASSERT_TRUE(zip) << zip.error().text();
  std::string exported;
  for (const zipcodec::ZipEntry& entry : zip->entries()) {
    if (!entry.name.ends_with("events-0001.jsonl")) continue;
    ASSERT_TRUE(zip->read(entry, [&](std::string_view piece) -> Result<void> {
      exported.append(piece);
      return ok();
    }));
  }
  EXPECT_FALSE(eventsNamed(exported, "clipboard_api").empty()) << exported;
  EXPECT_FALSE(eventsNamed(exported, "diagnostic_capture").empty()) << exported;

  // Stopping keeps the session.
  ASSERT_TRUE(ui_->click(kRecord));
  EXPECT_TRUE(eventually([&] {
    return controlText(kStatus) == "Enregistrement arrêté et conservé. Tu peux exporter la dernière session.";
  })) << controlText(kStatus);
}

TEST_F(InterfaceDiagnostics, ANodeThatDiesWhileRecordingIsRestartedInTheSessionAndTracedAgain) {
  ASSERT_NO_FATAL_FAILURE(startRecording());
  const pid_t node = ui_->nodePid();
  ASSERT_GT(node, 0);
  ASSERT_EQ(::kill(node, SIGKILL), 0);

  ASSERT_TRUE(eventually([&] {
    (void)ui_->click(kMark);
    return eventsNamed(segment(), "diagnostic_capture").size() >= 2;
  })) << segment();
  EXPECT_NE(ui_->nodePid(), node);
  // The end and the new node's readiness, after which tracing is asked again.
  const std::vector<std::string> names = eventNames(segment());
  const auto at = [&](std::string_view name, size_t from) {
    return static_cast<size_t>(std::find(names.begin() + static_cast<ptrdiff_t>(from), names.end(), name) - names.begin());
  };
  const size_t stopped = at("node_stopped", 0);
  const size_t ready = at("engine_ready", stopped);
  const size_t traced = at("diagnostic_capture", ready);
  EXPECT_LT(stopped, names.size()) << segment();
  EXPECT_LT(ready, names.size());
  EXPECT_LT(traced, names.size());
  EXPECT_EQ(controlText(kRecord), "Arrêter l’enregistrement");
}

}  // namespace
}  // namespace vrel::e2e
