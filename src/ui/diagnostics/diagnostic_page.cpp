#include "ui/diagnostics/diagnostic_page.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/calendar.h"
#include "base/command_line.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "sessiondiag/export.h"
#include "sessiondiag/metadata.h"
#include "sessiondiag/monitor.h"
#include "sessiondiag/recorder.h"
#include "sessiondiag/session_folder.h"
#include "sessiondiag/trace.h"
#include "ui/log/ui_log.h"
#include "ui/version.h"
#include "ui/window/boxes.h"
#include "ui/window/controls.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr Duration kWatchInterval = 1s;
const json::Mode kTraceMode{};

std::string nonEmptyEnv(const char* name) { return environmentVariable(name).value_or(""); }

// The user's cache folder as this system names it; empty when it has none.
std::string userCacheFolder() {
  const std::string xdg = nonEmptyEnv("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = nonEmptyEnv("HOME");
  return home.empty() ? "" : pathInFolder(home, ".cache");
}

void setText(App& app, int id, std::string_view text) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) {
    (void)app.desktop.setWindowText(hwnd, utf16::fromUtf8(text));
  }
}

void setStatus(App& app, std::string_view text) { setText(app, idDiagStatus, text); }

// A UI-internal event line; it reaches recordDiagnosticEvent through the node channel's queue.
void queueEvent(uinode::NodeChannel* node, const uinode::Command& event) {
  if (node != nullptr) node->enqueueJSON(0, uinode::mustJSON(event));
}

void queueFinished(uinode::NodeChannel* node, bool ok, std::string_view action, const std::string& path) {
  uinode::Command event{{"event", json::Value::string("diagnostic_finished")},
                        {"ok", json::Value::boolean(ok)},
                        {"action", json::Value::string(std::string(action))}};
  if (!path.empty()) event["path"] = json::Value::string(path);
  queueEvent(node, event);
}

bool sendCapture(App& app, bool on) {
  return send(app, {{"command", json::Value::string("diagnostic_capture")}, {"capture", json::Value::boolean(on)}});
}

// "Vrel-diagnostic-YYYYMMDD-HHMMSS.mmm.zip" in local time.
std::string exportName() {
  const auto now = std::chrono::system_clock::now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = localCalendar(now);
  char name[64];
  std::snprintf(name, sizeof name, "Vrel-diagnostic-%04d%02d%02d-%02d%02d%02d.%03d.zip", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  return name;
}

void watch(uinode::NodeChannel* node, const std::shared_ptr<sessiondiag::Recorder>& recorder) {
  for (;;) {
    if (recorder->Error()) {
      queueEvent(node, {{"event", json::Value::string("diagnostic_recording_failed")}});
      return;
    }
    if (waitFirst({&recorder->Done()}, Deadline::after(systemClock(), kWatchInterval)) == 0) return;
  }
}

void startSession(App& app) {
  const std::string root = diagnosticsRoot();
  auto recorder = sessiondiag::Start(root, kProductVersion, {});
  if (!recorder) {
    (void)messageBox(app.desktop, app.hwnd, kDiagStartFailed + recorder.error().text(), win::MB_ICONWARNING);
    return;
  }
  auto session = std::make_shared<DiagnosticSession>();
  session->recorder = *recorder;
  session->monitor = sessiondiag::StartMonitor(session->recorder);
  app.diagnostic = session;
  uinode::NodeChannel* node = app.node.get();
  app.diagnosticTasks.launch("diagnostic watcher", [node, r = session->recorder] { watch(node, r); });
  session->recorder->Record("dariro_settings", std::map<std::string, bool>{
                                                   {"clipboard_history", app.clipboardHistoryEnabled},
                                                   {"clipboard_shared", app.clipboardText},
                                                   {"sharing_requested", app.sharingRequested}});
  if (!sendCapture(app, true)) session->recorder->Record("clipboard_diagnostics_unavailable");
  setText(app, idDiagRecord, kDiagStopText);
  setStatus(app, kDiagStatusRecording);
}

void stopSession(App& app) {
  std::shared_ptr<DiagnosticSession> session = std::move(app.diagnostic);
  app.diagnostic.reset();
  (void)sendCapture(app, false);
  setText(app, idDiagRecord, kDiagRecordText);
  setStatus(app, kDiagStatusStopping);
  app.diagnosticBusy = true;
  uinode::NodeChannel* node = app.node.get();
  app.diagnosticTasks.launch("diagnostic stop", [node, session] {
    session->monitor->Stop();
    session->monitor->CollectEvents(Context::background());
    const bool closed = session->recorder->Close().has_value();
    queueFinished(node, closed, "stop", "");
  });
}

void markIncident(App& app) {
  if (!app.diagnostic) {
    (void)messageBox(app.desktop, app.hwnd, kDiagMarkFirst, win::MB_ICONINFORMATION);
    return;
  }
  std::shared_ptr<DiagnosticSession> session = app.diagnostic;
  session->recorder->Record("user_crash_marker");
  app.diagnosticTasks.launch("diagnostic marker", [session] {
    (void)session->recorder->Flush();
    session->monitor->TryCollectEvents(Context::background());
  });
  setStatus(app, kDiagStatusMarked);
}

void exportSession(App& app) {
  const std::string root = diagnosticsRoot();
  std::shared_ptr<DiagnosticSession> session = app.diagnostic;
  const std::string dir = session ? session->recorder->Dir() : sessiondiag::Latest(root);
  if (dir.empty()) {
    (void)messageBox(app.desktop, app.hwnd, kDiagNoSession, win::MB_ICONINFORMATION);
    return;
  }
  app.diagnosticBusy = true;
  setStatus(app, kDiagStatusExporting);
  uinode::NodeChannel* node = app.node.get();
  app.diagnosticTasks.launch("diagnostic export", [node, session, root, dir] {
    if (session) {
      session->monitor->CollectEvents(Context::background());
      (void)session->recorder->Flush();
    }
    const std::string path = pathInFolder(root, exportName());
    queueFinished(node, sessiondiag::Export(dir, path).has_value(), "export", path);
  });
}

void openSessionsFolder(App& app) {
  const std::string root = diagnosticsRoot();
  if (!makeFolders(root, 0700)) return;
  // One argument, quoted: the explorer splits its parameters at spaces ("Vrel Fernlink").
  (void)app.desktop.shellExecute(app.hwnd, u"open", u"explorer.exe", utf16::fromUtf8(quoteWindowsArgument(root)), u"",
                                 win::SW_SHOWNORMAL);
}

void finished(App& app, const json::Value& event) {
  app.diagnosticBusy = false;
  const json::Value* ok = event.find("ok");
  const json::Value* action = event.find("action");
  if (ok == nullptr || ok->asBool() != true) {
    setStatus(app, kDiagStatusIncomplete);
  } else if (action != nullptr && action->asString() != nullptr && *action->asString() == "export") {
    setStatus(app, kDiagStatusExported);
    const json::Value* path = event.find("path");
    const std::string shown = path != nullptr && path->asString() != nullptr ? *path->asString() : "";
    queueBox(app, {.text = kDiagReportSaved + shown, .flags = win::MB_ICONINFORMATION});
  } else {
    setStatus(app, kDiagStatusKept);
  }
}

std::string textOf(const json::Value& event, std::string_view key) {
  const json::Value* value = event.find(key);
  return value != nullptr && value->asString() != nullptr ? *value->asString() : "";
}

void recordSettings(sessiondiag::Recorder& recorder, const json::Value& snapshot) {
  const json::Value* config = snapshot.find("config");
  if (config == nullptr || config->asObject() == nullptr) return;
  std::map<std::string, json::Value> kept;
  for (const char* key : {"clipboard_text", "clipboard_history", "clipboard_history_days", "transfer_limit_mib",
                          "clipboard_cache_gib", "clipboard_confirm_mb"}) {
    const json::Value* value = config->find(key);
    if (value != nullptr && (value->asBool() || value->asNumber())) kept[key] = *value;
  }
  recorder.Record("dariro_settings", kept);
}

void recordCapture(App& app, sessiondiag::Recorder& recorder, const json::Value& event) {
  std::map<std::string, json::Value> kept;
  for (const char* key : {"enabled", "ok", "worker_present"}) {
    const json::Value* value = event.find(key);
    kept[key] = value != nullptr ? *value : json::Value();
  }
  recorder.Record("diagnostic_capture", kept);
  const json::Value* ok = event.find("ok");
  if (ok == nullptr || ok->asBool() != true) setStatus(app, kDiagStatusNoTraces);
}

void recordTrace(sessiondiag::Recorder& recorder, const json::Value& event) {
  const json::Value* detail = event.find("detail");
  sessiondiag::Trace trace;
  if (detail != nullptr && decodeJson(*detail, kTraceMode, trace)) recorder.Record("clipboard_api", trace);
}

}  // namespace

std::string diagnosticsRoot() {
  std::string base = nonEmptyEnv("LOCALAPPDATA");
  if (base.empty()) base = userCacheFolder();
  if (base.empty()) base = homeFolder();
  return pathInFolder(pathInFolder(base, "Vrel Fernlink"), "Diagnostics");
}

void createDiagnosticControls(App& app) {
  constexpr win::DWORD kStyle = win::WS_CHILD | win::WS_VISIBLE;
  for (auto [id, text] : {std::pair{idDiagRecord, kDiagRecordText}, {idDiagMark, "Marquer un incident"},
                          {idDiagExport, "Exporter la session…"}, {idDiagFolder, "Dossier des sessions"}}) {
    addControl(app.desktop, app.hwnd, app.controls, id, u"BUTTON", text, kStyle | win::WS_TABSTOP | win::BS_PUSHBUTTON,
               0, app.font, true);
  }
  addControl(app.desktop, app.hwnd, app.controls, idDiagStatus, u"STATIC", kDiagStatusStopped, kStyle | win::SS_LEFT,
             0, app.font, true);
}

bool diagnosticCommand(App& app, int id) {
  switch (id) {
    case idDiagRecord:
      if (app.diagnosticBusy) return true;
      if (app.diagnostic) {
        stopSession(app);
      } else {
        startSession(app);
      }
      return true;
    case idDiagMark:
      markIncident(app);
      return true;
    case idDiagExport:
      if (!app.diagnosticBusy) exportSession(app);
      return true;
    case idDiagFolder:
      openSessionsFolder(app);
      return true;
    default:
      return false;
  }
}

void recordDiagnosticEvent(App& app, const json::Value& event) {
  const std::string name = textOf(event, "event");
  if (name == "diagnostic_finished") {
    finished(app, event);
    return;
  }
  if (!app.diagnostic) return;
  sessiondiag::Recorder& recorder = *app.diagnostic->recorder;
  if (const uint64_t dropped = app.node ? app.node->takeDroppedCount() : 0; dropped != 0) {
    recorder.Record("ui_events_dropped", std::map<std::string, uint64_t>{{"count", dropped}});
  }
  if (auto failure = recorder.Error()) {
    setStatus(app, "Enregistrement interrompu : " + failure->text() + ". Arrête puis exporte cette session.");
    return;
  }
  if (name == "log") {
    if (auto category = sessiondiag::LogCategory(textOf(event, "level"), textOf(event, "message"))) {
      recorder.Record("dariro_warning", *category);
    }
  } else if (name == "snapshot") {
    recordSettings(recorder, event);
  } else if (name == "diagnostic_capture") {
    recordCapture(app, recorder, event);
  } else if (name == "clipboard_diagnostic") {
    recordTrace(recorder, event);
  } else {
    if (name == "engine_ready") (void)sendCapture(app, true);
    if (auto kept = sessiondiag::DariroMetadata(event)) recorder.Record(kept->event, kept->data);
  }
}

void stopDiagnosticOnExit(App& app) {
  if (std::shared_ptr<DiagnosticSession> session = std::move(app.diagnostic)) {
    app.diagnostic.reset();
    session->monitor->Stop();
    if (!session->recorder->Close()) std::cerr << "Session diagnostic incomplete\n";
  }
  app.diagnosticTasks.waitAll();
}

}  // namespace vrel::ui
