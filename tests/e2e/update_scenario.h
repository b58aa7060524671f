// The update scenarios' world: version 1.0.0 installed with the launcher at the root and the
// payload in "app", stub user interfaces that record their starts, an HTTPS update server on
// loopback for "updates.vrel.test", and the test builds of the update client and launcher.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "updatefeed/https_test_server.h"
#include "updatefeed/manifest.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"

namespace vrel::e2e {

inline constexpr char kOldVersion[] = "1.0.0";
inline constexpr char kNewVersion[] = "2.0.0";
inline constexpr char kPlatform[] = "windows-x64";
inline constexpr char kManifestURL[] = "https://updates.vrel.test/vrel-sync/updates/v2/manifest.json";
inline constexpr char kArchiveName[] = "vrel-2.0.0.zip";  // beside the manifest
inline constexpr char kNotes[] = "Démarrage plus sûr <2 s> & “journal”";

struct ClientRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One start of a stub user interface, as it recorded it.
struct StubStart {
  std::string version;
  pid_t pid = 0;
  bool update = false;  // it was given an update-ready marker path
};

class UpdateScenario {
 public:
  UpdateScenario();
  ~UpdateScenario();

  // Payload folders and archives. `tweak` runs on the payload folder after it was signed.
  std::string buildArchive(const std::string& version, const std::function<void(const std::string&)>& tweak = {});
  // A manifest for `version` listing `archive` for the platform, signed by the fixed key.
  updatefeed::Manifest manifestFor(const std::string& version, const std::string& archive,
                                   const updatefeed::testing::Signer& artifactSigner,
                                   WallTime publishedAt, Duration validity = std::chrono::days(7));
  // Serves `manifestBody` at the feed's manifest URL and `archive` beside it.
  void publish(const std::string& manifestBody, const std::string& archive);
  // Writes `archive` and its saved manifest as a download leaves them; the archive's path.
  std::string saveDownload(const std::string& archive, const updatefeed::Manifest& manifest);

  // Programs. The client runs with the scenario's environment.
  ClientRun runClient(const std::vector<std::string>& args);
  Process startClient(const std::vector<std::string>& args);
  static ClientRun finish(Process& client);
  // Starts the installation from its root launcher and returns the user interface it started.
  StubStart startInstalled();
  // Installs the real user interface of this build, in place of version 1, beside a scripted
  // node that reports itself ready and the update client's test build; then starts it on a
  // simulated desktop of its own. Its process and the desktop's control socket.
  struct Interface {
    Process process;
    std::string controlSocket;
  };
  Interface startRealInterface();
  const std::string& localAppData() const { return localAppData_; }

  // Stub user interfaces.
  void setBehaviour(const std::string& version, const std::string& behaviour);
  std::vector<StubStart> starts() const;
  // Waits (up to 20 s) until at least `count` starts were recorded.
  std::vector<StubStart> waitForStarts(size_t count) const;
  void stop(pid_t pid);
  static bool alive(pid_t pid);

  // The payload folder's files (backup folders aside), by name, with their content.
  std::map<std::string, std::string> installedFiles() const;
  // The backup folders in the payload folder.
  std::vector<std::string> backupFolders() const;
  // What the client left in its temporary folder.
  std::vector<std::string> temporaryLeftovers() const;
  // The launcher's error log, when there is one.
  std::string launcherErrors() const;

  const std::string& app() const { return app_; }
  const std::string& downloads() const { return downloads_; }

 private:
  std::vector<std::pair<std::string, std::string>> environment() const;
  updatefeed::testing::PayloadPrograms programsOf(const std::string& version) const;

  TempFolder folder_;
  std::string root_, app_, control_, temp_, localAppData_, downloads_, parts_, caFile_, desktop_;
  std::unique_ptr<updatefeed::testing::HttpsTestServer> server_;
};

}  // namespace vrel::e2e
