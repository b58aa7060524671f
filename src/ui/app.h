// The one state record of the user interface. Everything in it is read and written on the
// main thread, but for the node channel (its own locks) and the log (its own lock).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/task.h"
#include "desktopgrid/grid.h"
#include "keymap/rule.h"
#include "ui/devices/peers.h"
#include "ui/feature/feature_hud.h"
#include "ui/guide/first_run_page.h"
#include "ui/sharing/sharing_view.h"
#include "ui/style/brand.h"
#include "ui/window/box_queue.h"
#include "uinode/node_channel.h"
#include "ui/log/ui_log.h"
#include "ui/nativedrag/native_drag.h"
#include "ui/settings/app_rules_state.h"
#include "ui/settings/keyboard_record.h"
#include "win/interface_desktop.h"
#include "win/power_requests.h"
#include "win/registry.h"

namespace vrel::ui {

struct DiagnosticSession;

// Why this computer stays awake, as the system's power report shows it.
inline constexpr char16_t kPowerRequestReason[] = u"Vrel Dariro : accès depuis un autre ordinateur";

// Posted to the main window when node lines wait in the queue.
inline constexpr win::UINT wmEngineEvent = 0x8001;  // WM_APP + 1

// The one settings window: a child of the main window that holds the whole settings page.
struct SettingsWindow {
  win::HWND hwnd{};
  std::map<int, win::HWND> controls;
  // The running key capture ("history", "hotkey", "crossing", ...; empty for none) and its end.
  std::string captureMode;
  MonoTime captureUntil{};
  // The logical key framed on the board (0 none) until previewUntil; the held modifiers shown,
  // left Ctrl, Shift, Alt, Windows, then the right ones.
  uint16_t preview = 0;
  MonoTime previewUntil{};
  std::array<bool, 8> modifierPreview{};
  // 0 general, 1 clipboard, 2 keyboard, 3 applications.
  int settingsTab = 0;
  // The content's DPI (0 until the first fonts) and the fonts made for it.
  win::UINT contentDPI = 0;
  win::HGDIOBJ font{}, headingFont{}, titleFont{};
  // A layout pass or a scroll-bar change runs; the open positioning batch of a pass.
  bool layoutBusy = false;
  win::HDWP layoutBatch{};
  // In logical units: the scrollable content, the visible part and the scroll offsets.
  int32_t width = 960, height = 0, viewportWidth = 0, viewportHeight = 0;
  int32_t scrollX = 0, scrollY = 0;
  bool localRepairExpanded = false;
  // The scan codes the "²" and "<" repair tests received, 0 for a test not made.
  uint16_t nativeSquare = 0, nativeLess = 0;
  bool updating = false;      // controls are filled by the program: their notifications are ignored
  bool generalDirty = false;  // a speed field was edited and not applied
  std::string crossingKey = "HID:2B";
  // Usages whose key-down a capture took: their repeats and key-up are taken too.
  std::set<uint16_t> consumed;
  AppRulesEditor apps;

  // The keyboard tab's editing record. Each known computer's keyboard as edited here and as the
  // node last sent it (never sharing maps with `devices`); the board's device columns (this
  // computer only); the computers with edits not yet saved, and those whose save awaits the
  // node's confirmation until saveDeadline.
  std::map<std::string, SettingsDevice> devices;
  std::map<std::string, keymap::DeviceProfile> originals;
  std::vector<std::string> order;
  std::set<std::string> changed, saving;
  MonoTime saveDeadline{};
  // The selected computer and logical key, and the character layer: 0 normal, 1 Shift, 2 AltGr,
  // 3 Shift with AltGr.
  std::string selectedID;
  uint16_t logical = 4;
  int layer = 0;
  // The open workshop and its owner (empty when none is open, or after it closed).
  std::string owner, workshop;
  // This computer's last workshop was asked for with "Utiliser ce clavier", so computers that
  // decline it are reported. The one opened on entering the page invites quietly: a computer
  // without a sharing session declines it as it should, which is no news to the person.
  bool reportUnavailable = false;
  std::vector<uint16_t> keyChoices;  // the usages behind the key choice list's entries
  int32_t boardTop = 264, boardBottom = 502;  // the board's extent in the content, logical units
  std::vector<SettingsKey> keys;     // rebuilt by each layout, never edited in place
  std::optional<SettingsKey> drag;   // the key pressed and held
  int page = 0;                      // the first device column shown on the board
  // Each computer's saved profiles as the node last listed them, newest first.
  std::map<std::string, std::vector<SavedKeyboard>> keyboardLibrary;
};

// The send-files window, while it exists.
struct FileDropWindow {
  win::HWND hwnd{}, choice{}, feedback{};
  win::HGDIOBJ font{};  // made for the window's DPI; deleted with the window
  std::vector<Peer> peers;  // the computers offered, in the list's order
};

struct App final : uinode::NodeChannelHost {
  App(win::InterfaceDesktop& desktop, const Clock& clock) : desktop(desktop), clock(clock), log(clock) {}
  // The check and download runs end before the node channel, where they queue their results.
  void stopUpdateRuns();

  // NodeChannelHost
  void wakeMainThread() override;
  void showStartFailure(std::string_view message) override;
  void setStatus(std::string_view status) override;
  void appendLog(uinode::LogLevel level, std::string_view message) override;
  void logFileOnly(uinode::LogLevel level, std::string_view message) override;
  std::string writeCrashReport(std::string_view component, std::string_view failure) override;
  void settingsNotApplied(const std::vector<uinode::Command>& lost) override;

  // The control of `id`, or none when it does not exist or its creation failed.
  win::HWND control(int id) const;
  // The peer whose held input the node must let go at shutdown.
  std::string releasePeerID() const { return sharing.peerID.empty() ? selectedPeerID : sharing.peerID; }

  win::InterfaceDesktop& desktop;
  const Clock& clock;  // the desktop's: timers and the panels' deadlines
  // From the snapshots' "prevent_mac_sleep" and "prevent_display_sleep"; off at shutdown.
  win::HeldPowerRequests power{win::processPowerRequests(), kPowerRequestReason};
  win::Registry* registry = nullptr;  // the user's, for the start-at-login value
  // The running program, its folders and version, as the node's runs use them.
  const uinode::NodeChannelSettings* programSettings = nullptr;
  BrandResources* brand = nullptr;  // made before the window classes, freed after the message loop
  win::HWND hwnd{};
  win::UINT dpi = 96;
  int activePage = 1;
  std::map<int, win::HWND> controls;
  BoxQueue boxes;  // the boxes of events and background results, one open at a time
  win::HGDIOBJ font{};  // the stock GUI font the controls are made with
  win::HGDIOBJ mainFont{}, mainTitleFont{};
  win::UINT mainFontDPI = 0;  // the content DPI the main fonts were made for
  win::HICON headerIcon{};    // the brand icon at the header mark's size
  int headerIconSize = 0;
  int windowWidth = 0, windowHeight = 0;  // the last client size
  std::unique_ptr<SettingsWindow> settings;
  std::map<win::HWND, SettingsWindow*> settingsByHWND;
  FirstRunPage firstRun;  // the node's first-run guide, while it shows one
  bool nearbyExpanded = false;         // the unpaired computers' list is unfolded
  bool deviceOptionsExpanded = false;  // the device options are unfolded
  bool clipboardHistoryOpen = false;  // the history popup is open
  bool allowRemote = true;    // sessions started from the other computer are accepted
  double screenOffset = 0;  // where along the edge the other screen sits
  SharingView sharing;
  bool sharingRequested = false;  // the view's last running state, as the controls show it
  bool hotkeyRegistered = false;
  bool clipboardHistoryHotkeyRegistered = false;
  bool trayAdded = false;
  // The shell's registered message for a new taskbar; 0 when it could not be registered.
  win::UINT taskbarCreatedMessage = 0;
  // The foreground's WinEvent hooks, the quiet state last seen, and an evaluation posted.
  std::vector<win::HWINEVENTHOOK> desktopHooks;
  bool desktopQuiet = false;
  bool desktopRefreshPending = false;
  // The automatic pop-ups, told when the desktop becomes quiet (true) or no longer is.
  std::vector<std::function<void(bool quiet)>> desktopPresentationWatchers;
  // The transfer panel and the typing guard, made by their first event, and the face they paint with.
  std::unique_ptr<FeatureHUD> transferHUD, typingHUD;
  std::map<win::HWND, FeatureHUD*> featureHUDs;
  win::HGDIOBJ featureFont{};
  // The native drag's strips and target window; made at start-up.
  std::unique_ptr<NativeDragWindows> nativeDrag;
  std::unique_ptr<FileDropWindow> fileDrop;
  bool fileDropClassRegistered = false;
  // The group layout shown and edited, and whether another computer drives the group.
  desktopgrid::Layout groupLayout;
  bool groupRemote = false;
  // The group editor's drag: 0 idle, else index + 1 of the pressed screen; whether it resizes;
  // the layout, cursor and pixels per unit of the pressed screen as the press found them.
  int groupDrag = 0;
  bool groupResize = false;
  desktopgrid::Layout groupDragBase;
  win::POINT groupDragStart, groupDragSize;
  // The screen profiles' names in the node's order, without the list's placeholder.
  std::vector<std::string> screenProfileNames;
  // The computers known, sorted, the selected one and the device search.
  std::vector<Peer> peers;
  std::string selectedPeerID;
  std::string peerQuery;
  // This computer as the node reports it.
  std::string localID, localName = "PC Windows", localAddress, localOSName;
  int32_t localScreenWidth = 0, localScreenHeight = 0;
  // Settings mirrored from the node's snapshot.
  json::Value settingsSnapshot;
  std::string edge = "right";
  double screenLocalScale = 1.0, screenRemoteScale = 1.0, mouseScale = 1.0;
  std::string keyboardProfile = "fr-azerty";
  std::vector<keymap::Rule> keyboardRules;
  std::map<std::string, uint16_t> keyboardOverrides;
  bool clipboardText = true;
  bool clipboardHistoryEnabled = false;
  std::string clipboardHistoryHotkey;
  bool sharingHotkeyEnabled = true;
  std::string sharingHotkey = "F14";
  bool loginRestored = false;  // the start-at-login value was reconciled in this run
  bool settingsUnconfirmed = false;  // settings were sent that no snapshot has shown since
  // The screen layout editor's interaction. layoutEditorDragging is set while it drags the
  // other screen or resizes either, so snapshots leave its values; layoutResizing tells which
  // handle is pulled (1 this screen's, 2 the other's, 0 none: a drag). What the press froze:
  // the dragged centre and the cursor's distance to it, the cursor, scale and width at a
  // handle's press, pixels per layout unit and this screen's rect.
  bool layoutEditorDragging = false;
  int layoutResizing = 0;
  win::POINT layoutRemoteCenter, layoutDragOffset, layoutResizeStart;
  double layoutResizeScale = 0;
  int32_t layoutResizeWidth = 0;
  double layoutUnit = 0;
  win::RECT layoutReferenceLocal;
  UiLog log;
  std::unique_ptr<uinode::NodeChannel> node;
  // Updates: a check or download runs; the last version offered; the marker an update waits for.
  bool updateInProgress = false;
  std::string lastPromptedVersion;
  std::string readyMarkerPath;
  CancelSource updateStop{Context::background()};
  TaskLauncher updateTasks{[this](std::string_view name, std::string_view what) {
    log.logFileOnly(kLevelError, std::string(name) + ": " + std::string(what));
  }};
  // The diagnostics page: the running session, a stop or export under way, and the page's
  // tasks (they queue their results on the node channel, so they end before it).
  std::shared_ptr<DiagnosticSession> diagnostic;
  bool diagnosticBusy = false;
  TaskLauncher diagnosticTasks{[this](std::string_view name, std::string_view what) {
    log.logFileOnly(kLevelError, std::string(name) + ": " + std::string(what));
  }};
};

std::string_view levelText(uinode::LogLevel level);

// One command to the node, queued for it without waiting: why it was not (no node runs, the
// node takes nothing, the line is too long). The channel logs the refusal and says it on the
// status line; a caller with a place of its own to say it uses this.
Result<void> sendChecked(App& app, const uinode::Command& command);
// The same, for callers that only need to know whether the command went.
bool send(App& app, const uinode::Command& command);
// A command of its name alone.
bool sendCommand(App& app, std::string_view name);

// Makes the folder `name` of this computer's data folder (0700) and opens it in the explorer.
void openDataSubfolder(App& app, std::string_view name);

// "keyboard_layout" with this computer's profile, read afresh from the calling thread's layout.
void sendKeyboardLayout(App& app);

}  // namespace vrel::ui
