// Ids of the main window's controls (negative: labels nothing addresses), of the tray and
// history menus, the hotkeys and the interface's own messages.
#pragma once

#include <cstdint>

namespace vrel::ui {

inline constexpr int idPeerList = 1001;
inline constexpr int idDirection = 1002;
inline constexpr int idEdge = 1003;
inline constexpr int idAllowRemote = 1004;
inline constexpr int idPair = 1005;
inline constexpr int idStart = 1006;
inline constexpr int idStop = 1007;
inline constexpr int idRelease = 1008;
inline constexpr int idClearLogs = 1009;
inline constexpr int idExportLogs = 1010;
inline constexpr int idRefresh = 1011;
inline constexpr int idQuit = 1012;
inline constexpr int idScreenLayout = 1015;
inline constexpr int idDeviceOptions = 1020;
inline constexpr int idLayoutAdd = 1021;
inline constexpr int idLayoutRemove = 1022;
inline constexpr int idFiles = 1031;
inline constexpr int idNavDevices = 1102;
inline constexpr int idNavInput = 1103;
inline constexpr int idNavUpdates = 1104;
inline constexpr int idNavDiag = 1105;
inline constexpr int idAutoShare = 1110;
inline constexpr int idAutoShareHelp = 1111;
inline constexpr int idNearbyList = 7201;
inline constexpr int idNearbyToggle = 7202;
inline constexpr int idScreenProfiles = 7203;
inline constexpr int idProfileName = 7204;
inline constexpr int idProfileSave = 7205;
inline constexpr int idProfileDelete = 7206;
inline constexpr int idPeerSearch = 7207;
inline constexpr int trayShow = 2001;
inline constexpr int trayRelease = 2002;
inline constexpr int trayUpdate = 2003;
inline constexpr int trayQuit = 2004;
inline constexpr int historyMenuBase = 2816;
inline constexpr int historyMenuClear = 3072;
inline constexpr int sharingHotkeyID = 2580;
inline constexpr int historyHotkeyID = 2581;

inline constexpr int idHeaderMark = -20;
inline constexpr int idHeaderTitle = 0;
inline constexpr int idHeaderSubtitle = -1;
inline constexpr int idStatusLine = -28;
inline constexpr int idDevicesHeading = -22;
inline constexpr int idDiagHeading = -27;
inline constexpr int idDevicesStatus = -7;
inline constexpr int idConsoleLabel = -11;
inline constexpr int idConsole = -12;
// The first-run guide's.
inline constexpr int idGuideHeading = 1140;
inline constexpr int idGuideTitle = 1141;
inline constexpr int idGuideMessage = 1142;
inline constexpr int idGuideProblem = 1143;
inline constexpr int idGuidePeer = 1144;
inline constexpr int idGuideEdge = 1145;
inline constexpr int idGuideAction = 1146;
inline constexpr int idGuideSkip = 1147;

inline constexpr uint32_t wmTray = 0x8002;                  // WM_APP + 2
inline constexpr uint32_t wmDesktopPresentation = 0x8035;  // WM_APP + 53

inline constexpr int kPageDevices = 1;
inline constexpr int kPageSettings = 2;
inline constexpr int kPageDiagnostics = 4;

}  // namespace vrel::ui
