// Updates as the interface runs them: a check and a download by the update client on a
// background task, the person asked between them, and the installation by a temporary copy
// of the client that replaces this program once it has ended. After an update the new
// interface proves it works with the update-ready marker, at each "engine_ready".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgUpdaterMissing[] = "VrelSyncUpdater.exe est absent du dossier de l’application";
inline constexpr char kNavUpdatesIdle[] = "Rechercher une mise à jour";
inline constexpr char kNavUpdatesChecking[] = "Recherche en cours…";
inline constexpr char kNavUpdatesDownloading[] = "Téléchargement en cours…";
inline constexpr char kUpdateAvailableTitle[] = "Mise à jour disponible";
inline constexpr char kDefaultUpdateNotes[] = "Corrections de stabilité et améliorations.";
inline constexpr char kMsgNoManifestURL[] = "Le manifeste de mise à jour ne contient pas d’adresse valide.";
inline constexpr char kMsgUpdateDeferred[] = " — notification différée pendant le plein écran";
inline constexpr char kMsgUpToDate[] = "Vrel Dariro est à jour.\r\nVersion installée : ";
inline constexpr char kMsgUpdateServiceUnavailable[] =
    "Le service HTTPS de mises à jour est indisponible ou son accès est refusé. Vérifiez la connexion Internet puis "
    "réessayez.";
inline constexpr char kMsgUpdateNotInstalled[] =
    "La mise à jour n’a pas été installée : le téléchargement, l’empreinte ou la signature n’a pas été validé.";
inline constexpr char kMsgPrepareFailed[] = "Préparation de l’installation impossible : ";
inline constexpr char kMsgApplyFailed[] = "Installation automatique impossible : ";
inline constexpr char kMsgLastInstall[] = "Journal de la dernière installation : ";
inline constexpr char kInstallLogName[] = "update-install.log";
inline constexpr size_t kLastInstallBytes = 2000;
// What is read of the installation log, from its end: its last lines, past trailing blanks.
inline constexpr size_t kInstallLogTailBytes = 64 * 1024;

// "Vrel Dariro <version> est disponible. …"
std::string updateQuestion(std::string_view version, std::string_view notes);

// The update-ready marker's path that the update client handed on (blanks around it
// removed; empty for none). Both variables of an update run leave this process's
// environment, so the node does not inherit them and a later installation hands on no
// stale path. Once, at start, before any thread.
std::string takeUpdateReadyMarker();

// The files a run leaves in the temporary folder: the downloaded archive and the client's copy.
inline constexpr char kArchivePrefix[] = "Vrel-Fernlink-update-";
inline constexpr char kArchiveSuffix[] = ".zip";
inline constexpr char kCopyPrefix[] = "VrelSyncUpdater-";
inline constexpr char kCopySuffix[] = ".exe";
// A leftover younger than this may still serve an installation under way.
inline constexpr auto kLeftoverAge = std::chrono::minutes(10);

struct UpdaterPaths {
  std::string updater;
  std::string dataFolder{};  // made (0700) when missing
};
// The client, once the installation passed the check the node's start gets: a client that is
// not the signed one is never run.
Result<UpdaterPaths> updaterPath(App& app);

// Copies `source` into a new or emptied `destination` of mode 0700.
Result<void> copyStandaloneFile(const std::string& source, const std::string& destination);

void checkUpdates(App& app, bool manual);
void handleUpdateCheckResult(App& app, const json::Value& result);
void downloadUpdate(App& app, const std::string& version, const std::string& manifestURL);
void handleUpdateDownloadResult(App& app, const json::Value& result);

// {"pid":…,"ready_at":…,"version":…} and a line feed, as the update client reads it.
std::string updateReadyMarkerText(int64_t pid, WallTime readyAt, std::string_view version);
// At each "engine_ready"; nothing without a marker path; errors are ignored.
void writeUpdateReadyMarker(App& app);

// The last 2000 bytes (never through a character) of the last installation's output, line
// breaks made " | ", logged once at start.
void loadPreviousUpdateInstallLog(App& app);
// At start: archives and client copies of earlier runs, older than kLeftoverAge, leave the
// temporary folder (an installation runs from its copy, so it cannot remove it itself).
void removeUpdateLeftovers();

}  // namespace vrel::ui
