// The whole update road with the real programs: check, download and apply by the update
// client's test build, the launcher's test build inside the payload starting the new user
// interface, and roll-back when that interface does not report readiness.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/files.h"
#include "installlayout/state.h"
#include "update_scenario.h"
#include "updatefeed/installation.h"
#include "updatefeed/texts.h"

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
