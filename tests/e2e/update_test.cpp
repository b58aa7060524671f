// The whole update road with the real programs: check, download and apply by the update
// client's test build, the launcher's test build inside the payload starting the new user
// interface, and roll-back when that interface does not report readiness.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/files.h"
#include "desktop_control.h"
#include "installlayout/state.h"
#include "update_scenario.h"
#include "updatefeed/installation.h"
#include "updatefeed/texts.h"
#include "ui/version.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;
using updatefeed::testing::Signer;

WallTime anHourAgo() { return systemClock().wallNow() - std::chrono::hours(1); }

std::string errorLine(const std::string& text) { return fmt::format("{{\"error\":\"{}\",\"ok\":false}}\n", text); }

std::string artifactJSON(const updatefeed::Artifact& a) {
  return fmt::format(R"({{"platform":"{}","url":"{}","sha256":"{}","size":{},"signature":"{}"}})", a.platform, a.url,
                     a.sha256, a.size, a.signature);
}

// Applies the saved download at `archive` over the running version 1, ending its user interface
// once the client waits for it.
ClientRun applyOver(UpdateScenario& s, const StubStart& old, const std::string& archive) {
  Process client = s.startClient({"apply", "--archive", archive, "--current", s.app(), "--pid", std::to_string(old.pid)});
  s.stop(old.pid);
  return UpdateScenario::finish(client);
}

TEST(UpdateEndToEnd, CheckDownloadAndApplyStartTheNewVersion) {
  UpdateScenario s;
  const StubStart old = s.startInstalled();
  ASSERT_EQ(old.version, kOldVersion);
  const std::string archive = s.buildArchive(kNewVersion);
  const updatefeed::Manifest manifest = s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo());
  s.publish(updatefeed::serializeManifest(manifest), archive);

  const ClientRun check = s.runClient(
      {"check", "--data-dir", s.downloads(), "--platform", kPlatform, "--current-version", kOldVersion});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(check.out, fmt::format("{{\"ok\":true,\"result\":{{\"available\":true,\"current_version\":\"1.0.0\","
                                   "\"version\":\"2.0.0\",\"notes\":\"Démarrage plus sûr \\u003c2 s\\u003e \\u0026 "
                                   "“journal”\",\"manifest_url\":\"{}\",\"artifact\":{}}}}}\n",
                                   kManifestURL, artifactJSON(manifest.artifacts[0])));
  EXPECT_EQ(check.err, "");

  const std::string destination = s.downloads() + "/Vrel-Fernlink-update-1765000000000000000.zip";
  const ClientRun download = s.runClient(
      {"download", "--manifest-url", kManifestURL, "--platform", kPlatform, "--destination", destination});
  EXPECT_EQ(download.exitCode, 0) << download.out;
  EXPECT_EQ(download.out, fmt::format("{{\"artifact\":{},\"ok\":true,\"path\":\"{}\"}}\n",
                                      artifactJSON(manifest.artifacts[0]), destination));
  EXPECT_EQ(readText(destination), archive);
  EXPECT_EQ(readText(destination + updatefeed::kManifestSuffix), updatefeed::serializeManifest(manifest));

  // The client waits for the old user interface before it touches anything.
  const auto before = s.installedFiles();
  Process client = s.startClient({"apply", "--archive", destination, "--current", s.app(), "--pid", std::to_string(old.pid)});
  auto early = client.wait(Deadline::after(systemClock(), std::chrono::milliseconds(500)));
  ASSERT_FALSE(early) << "apply ended while the old user interface ran";
  EXPECT_EQ(s.installedFiles(), before);
  s.stop(old.pid);
  const ClientRun apply = UpdateScenario::finish(client);

  EXPECT_EQ(apply.exitCode, 0) << apply.out << s.launcherErrors();
  EXPECT_EQ(apply.out, fmt::format("{{\"ok\":true,\"updated\":\"{}\"}}\n", s.app()));
  EXPECT_EQ(apply.err, "");
  const auto started = s.starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].version, kNewVersion);
  EXPECT_TRUE(started[1].update);
  EXPECT_TRUE(UpdateScenario::alive(started[1].pid));

  auto state = installlayout::Load(s.app());
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state->version, kNewVersion);
  EXPECT_TRUE(updatefeed::VerifyInstallation(updatefeed::testing::testUpdateSettings(), s.app(), kNewVersion));
  EXPECT_TRUE(s.installedFiles().contains("VrelDariroUI-1.0.0.exe")) << "files the new version does not replace stay";
  EXPECT_TRUE(s.backupFolders().empty());
  EXPECT_TRUE(s.temporaryLeftovers().empty()) << fmt::format("{}", fmt::join(s.temporaryLeftovers(), ", "));
}

// The open message boxes of the interface's desktop, once there is one; none after 20 s.
std::vector<json::Value> openBoxes(DesktopControl& control) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<json::Value> open;
    if (auto answer = control.call(R"({"op":"boxes"})")) {
      if (const json::Value* boxes = answer->find("boxes"); boxes != nullptr && boxes->asArray() != nullptr) {
        for (const json::Value& box : *boxes->asArray()) {
          if (box.find("open") != nullptr && box.find("open")->asBool() == true) open.push_back(box);
        }
      }
    }
    if (!open.empty()) return open;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

std::string textOf(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->asString() != nullptr ? *value->asString() : "";
}

TEST(UpdateEndToEnd, TheInterfaceAsksThenInstallsAndTheNewVersionTakesOver) {
  UpdateScenario s;
  const std::string archive = s.buildArchive(kNewVersion);
  s.publish(updatefeed::serializeManifest(s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo())), archive);
  UpdateScenario::Interface ui = s.startRealInterface();
  std::optional<DesktopControl> control;
  for (int i = 0; i < 2000 && !control; ++i) {
    if (auto connected = DesktopControl::connect(ui.controlSocket)) {
      control.emplace(std::move(*connected));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(control) << "no desktop for the interface at " << ui.controlSocket;

  // The automatic check offers the new version; the person accepts it.
  const std::vector<json::Value> boxes = openBoxes(*control);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(textOf(boxes[0], "caption"), "Mise à jour disponible");
  EXPECT_TRUE(textOf(boxes[0], "text").starts_with("Vrel Dariro 2.0.0 est disponible.\r\n\r\n" + std::string(kNotes)))
      << textOf(boxes[0], "text");
  ASSERT_TRUE(control->call(R"({"op":"answer_box","id":6})"));

  // The download is checked, the installation starts from a copy of the client, and the
  // interface ends so that its files can be replaced.
  auto ended = ui.process.wait(Deadline::after(systemClock(), std::chrono::seconds(60)));
  ASSERT_TRUE(ended) << "the interface did not end";
  EXPECT_EQ(ended->code, 0);
  const auto started = s.waitForStarts(1);
  ASSERT_EQ(started.size(), 1u) << s.launcherErrors();
  EXPECT_EQ(started[0].version, kNewVersion);
  EXPECT_TRUE(started[0].update) << "started with the update's marker";

  // The client commits once the new version's marker names it: the installation log says so.
  const std::string installLog = s.localAppData() + "/Vrel Fernlink/update-install.log";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (readText(installLog).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(readText(installLog), fmt::format("{{\"ok\":true,\"updated\":\"{}\"}}\n", s.app()));
  auto state = installlayout::Load(s.app());
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state->version, kNewVersion);
  EXPECT_TRUE(s.backupFolders().empty());
  const std::string uiLog = readText(s.localAppData() + "/Vrel Fernlink/logs/windows-ui.log");
  EXPECT_NE(uiLog.find("[INFO] Mise à jour 2.0.0 vérifiée ; installation après fermeture (journal : " + installLog + ")"),
            std::string::npos)
      << uiLog;
}

TEST(UpdateEndToEnd, ANewVersionThatIsNotReadyIsRolledBack) {
  const std::string restored = "updated version failed readiness check; previous version restored: ";
  const std::string noMarker = restored + "engine_ready marker not received before timeout";
  const std::string wrongMarker =
      restored + "engine_ready marker not received: readiness marker did not match target version";
  struct Case {
    const char* behaviour;
    std::string error;
  };
  const Case cases[] = {
      {"silent", noMarker},
      {"wrong-version", wrongMarker},
      {"pid0", wrongMarker},
      {"exit", noMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    UpdateScenario s;
    s.setBehaviour(kNewVersion, c.behaviour);
    const StubStart old = s.startInstalled();
    const std::string archive = s.buildArchive(kNewVersion);
    const std::string saved = s.saveDownload(archive, s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo()));
    const auto before = s.installedFiles();

    const ClientRun apply = applyOver(s, old, saved);
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_EQ(apply.out, errorLine(c.error));

    const auto started = s.waitForStarts(3);
    ASSERT_EQ(started.size(), 3u) << s.launcherErrors();
    EXPECT_EQ(started[1].version, kNewVersion);
    EXPECT_FALSE(UpdateScenario::alive(started[1].pid)) << "the new user interface was stopped";
    EXPECT_EQ(started[2].version, kOldVersion);
    EXPECT_FALSE(started[2].update) << "the previous version runs without the update's hand-over";
    EXPECT_TRUE(UpdateScenario::alive(started[2].pid));
    EXPECT_EQ(s.installedFiles(), before) << "every installed file as it was";
    EXPECT_EQ(s.backupFolders().size(), 1u) << "the backup stays";
    EXPECT_TRUE(s.temporaryLeftovers().empty()) << fmt::format("{}", fmt::join(s.temporaryLeftovers(), ", "));
  }
}

TEST(UpdateEndToEnd, TamperedDownloadsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(std::string& manifestBody, std::string& archive)> tamper;
    const Signer& artifactSigner;
    std::string error;
  };
  const Case cases[] = {
      {"a byte of the manifest flipped",
       [](std::string& body, std::string&) { body[body.find("Démarrage")] ^= 0x01; }, Signer::fixed(),
       updatefeed::kErrNotTrusted},
      {"a byte of the archive flipped", [](std::string&, std::string& archive) { archive[archive.size() / 2] ^= 0x01; },
       Signer::fixed(), updatefeed::kErrArtifactSHA256},
      {"the archive signed by another key", [](std::string&, std::string&) {}, Signer::other(),
       updatefeed::kErrArtifactRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateScenario s;
    std::string archive = s.buildArchive(kNewVersion);
    std::string body = updatefeed::serializeManifest(s.manifestFor(kNewVersion, archive, c.artifactSigner, anHourAgo()));
    c.tamper(body, archive);
    s.publish(body, archive);

    const std::string destination = s.downloads() + "/update.zip";
    const ClientRun download = s.runClient(
        {"download", "--manifest-url", kManifestURL, "--platform", kPlatform, "--destination", destination});
    EXPECT_EQ(download.exitCode, 1);
    EXPECT_EQ(download.out, errorLine(c.error));
    EXPECT_TRUE(fs::is_empty(s.downloads())) << "nothing saved";
  }
}

TEST(UpdateEndToEnd, TamperedInputsAreRefusedBeforeAnythingInstalledIsTouched) {
  struct Case {
    const char* name;
    std::function<std::string(UpdateScenario&)> savedDownload;
    std::string error;
  };
  const Case cases[] = {
      {"the saved manifest edited after download",
       [](UpdateScenario& s) {
         const std::string archive = s.buildArchive(kNewVersion);
         const std::string path = s.saveDownload(archive, s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo()));
         std::string saved = readText(path + updatefeed::kManifestSuffix);
         saved.replace(saved.find("2 s"), 3, "1 s");
         EXPECT_TRUE(replaceFile(path + updatefeed::kManifestSuffix, saved));
         return path;
       },
       updatefeed::kErrNotTrusted},
      {"an expired manifest",
       [](UpdateScenario& s) {
         const std::string archive = s.buildArchive(kNewVersion);
         const WallTime longAgo = systemClock().wallNow() - std::chrono::days(10);
         return s.saveDownload(archive, s.manifestFor(kNewVersion, archive, Signer::fixed(), longAgo));
       },
       updatefeed::kErrNotTrusted},
      {"a byte of the archive flipped after download",
       [](UpdateScenario& s) {
         std::string archive = s.buildArchive(kNewVersion);
         const auto manifest = s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo());
         archive[archive.size() / 3] ^= 0x01;
         return s.saveDownload(archive, manifest);
       },
       updatefeed::kErrArtifactSHA256},
      {"a payload file altered after signing",
       [](UpdateScenario& s) {
         const std::string archive = s.buildArchive(kNewVersion, [](const std::string& payload) {
           const std::string node = payload + "/VrelSyncNode-2.0.0.exe";
           std::string content = readText(node);
           content[0] ^= 0x01;
           EXPECT_TRUE(replaceFile(node, content));
         });
         return s.saveDownload(archive, s.manifestFor(kNewVersion, archive, Signer::fixed(), anHourAgo()));
       },
       std::string(updatefeed::kErrIntegrityRejected) + "VrelSyncNode-2.0.0.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateScenario s;
    const StubStart old = s.startInstalled();
    const std::string saved = c.savedDownload(s);
    const auto before = s.installedFiles();

    const ClientRun apply = applyOver(s, old, saved);
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_EQ(apply.out, errorLine(c.error));

    EXPECT_EQ(s.installedFiles(), before);
    EXPECT_TRUE(s.backupFolders().empty());
    const auto started = s.waitForStarts(2);
    ASSERT_EQ(started.size(), 2u) << "the previous version is started again";
    EXPECT_EQ(started[1].version, kOldVersion);
    EXPECT_FALSE(started[1].update);
    EXPECT_TRUE(s.temporaryLeftovers().empty()) << fmt::format("{}", fmt::join(s.temporaryLeftovers(), ", "));
  }
}

}  // namespace
}  // namespace vrel::e2e
