// The diagnostics page's recording: a session of metadata events recorded while the person
// reproduces a problem, an incident marker, the export of a session as a zip file and the
// folder of sessions. Everything here runs on the main thread; the stop, marker, export and
// watcher tasks report back only by queuing events of generation 0 on the node channel.
#pragma once

#include <memory>
#include <string>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::sessiondiag {
class Recorder;
class Monitor;
}  // namespace vrel::sessiondiag

namespace vrel::ui {

inline constexpr int idDiagRecord = 6500;
inline constexpr int idDiagMark = 6501;
inline constexpr int idDiagExport = 6502;
inline constexpr int idDiagFolder = 6503;
inline constexpr int idDiagStatus = 6504;

inline constexpr char kDiagRecordText[] = "Enregistrer une session";
inline constexpr char kDiagStopText[] = "Arrêter l’enregistrement";
inline constexpr char kDiagStatusStopped[] =
    "Diagnostic de session : arrêté. Métadonnées uniquement, sans contenu ni frappes. Limite : 256 Mio/session.";
inline constexpr char kDiagStatusRecording[] =
    "Enregistrement actif — événements Dariro et métadonnées système. Rapports conservés après redémarrage (256 "
    "Mio max).";
inline constexpr char kDiagStatusStopping[] = "Arrêt de l’enregistrement…";
inline constexpr char kDiagStatusMarked[] =
    "Instant de l’incident marqué. L’enregistrement continue ; erreurs Windows en cours de collecte.";
inline constexpr char kDiagStatusExporting[] = "Collecte des erreurs Windows et création du ZIP…";
inline constexpr char kDiagStatusIncomplete[] =
    "Opération incomplète : vérifier le dossier des sessions (espace disque / recording-error.txt).";
inline constexpr char kDiagStatusExported[] = "ZIP créé dans le dossier des sessions. Aucun envoi automatique.";
inline constexpr char kDiagStatusKept[] =
    "Enregistrement arrêté et conservé. Tu peux exporter la dernière session.";
inline constexpr char kDiagStatusNoTraces[] =
    "Enregistrement actif, mais traces presse-papiers indisponibles. Relance Dariro et recommence la session.";
inline constexpr char kDiagStartFailed[] = "Enregistrement impossible : ";
inline constexpr char kDiagMarkFirst[] =
    "Démarre l’enregistrement avant de reproduire le problème, puis marque l’incident ici.";
inline constexpr char kDiagNoSession[] = "Aucune session enregistrée.";
inline constexpr char kDiagReportSaved[] = "Rapport enregistré :\r\n";

// A running session: the recorder and the monitor beside it.
struct DiagnosticSession {
  std::shared_ptr<sessiondiag::Recorder> recorder;
  std::shared_ptr<sessiondiag::Monitor> monitor;
};

// $LOCALAPPDATA, else the user's cache folder, else the home folder (never a relative
// path), joined with "Vrel Fernlink" and "Diagnostics".
std::string diagnosticsRoot();

// The four buttons and the status line, after the main window's other controls.
void createDiagnosticControls(App& app);
// Handles the page's buttons 6500 to 6503 whatever the notification; false for other ids.
bool diagnosticCommand(App& app, int id);
// Every decoded event line, before its own handling.
void recordDiagnosticEvent(App& app, const json::Value& event);
// At shutdown, before the node is told to stop: closes a running session and waits for the
// page's tasks.
void stopDiagnosticOnExit(App& app);

}  // namespace vrel::ui
